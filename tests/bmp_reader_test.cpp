// Tests of the .bmp reader. Small files built here pin down each header kind,
// pixel layout, RLE escape and rule for damaged files; the BMP Suite and the
// other corpus bitmaps check the reader against real files.
#include "graphics/BmpReader.h"

#include "TestSupport.h"
#include "base/Exceptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace bqw {
// Lets GoogleTest show colours in failure messages; internal, so that another
// test file may define its own.
static void PrintTo(const Rgb& c, std::ostream* os)
{
    *os << "(" << int(c.r) << "," << int(c.g) << "," << int(c.b) << ")";
}
} // namespace bqw

namespace bqw::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kGreen{0, 255, 0};
constexpr Rgb kBlue{0, 0, 255};
constexpr Rgb kYellow{255, 255, 0};

void Put16(Bytes& out, std::uint16_t v)
{
    out.push_back(std::uint8_t(v));
    out.push_back(std::uint8_t(v >> 8));
}

void Put32(Bytes& out, std::uint32_t v)
{
    Put16(out, std::uint16_t(v));
    Put16(out, std::uint16_t(v >> 16));
}

Bytes Le16(std::initializer_list<std::uint16_t> values)
{
    Bytes out;
    for (std::uint16_t v : values)
        Put16(out, v);
    return out;
}

Bytes Le32(std::initializer_list<std::uint32_t> values)
{
    Bytes out;
    for (std::uint32_t v : values)
        Put32(out, v);
    return out;
}

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

Bytes Cut(Bytes bytes, std::size_t size)
{
    bytes.resize(size);
    return bytes;
}

// The fields of a bitmap file to build; the defaults make a valid 1 x 1 24-bit file.
struct Dib {
    std::uint32_t headerSize = 40;
    std::int32_t width = 1;
    std::int32_t height = 1;
    std::uint16_t planes = 1;
    std::uint16_t bits = 24;
    std::uint32_t compression = 0;
    std::uint32_t coloursUsed = 0;
    std::vector<std::uint32_t> masks{}; // after a 40-byte header, inside longer ones
    std::vector<Rgb> palette{};
    Bytes pixels{};
    std::optional<std::uint32_t> offBits{}; // default: where `pixels` start
    char signature[2] = {'B', 'M'};
};

Bytes Build(const Dib& d)
{
    Bytes out{std::uint8_t(d.signature[0]), std::uint8_t(d.signature[1])};
    Put32(out, 0); // file size, filled in below
    Put32(out, 0);
    Put32(out, 0); // pixel offset, filled in below
    Put32(out, d.headerSize);
    if (d.headerSize == 12) {
        Put16(out, std::uint16_t(d.width));
        Put16(out, std::uint16_t(d.height));
        Put16(out, d.planes);
        Put16(out, d.bits);
    } else {
        Put32(out, std::uint32_t(d.width));
        Put32(out, std::uint32_t(d.height));
        Put16(out, d.planes);
        Put16(out, d.bits);
        if (d.headerSize >= 40) {
            Put32(out, d.compression);
            Put32(out, std::uint32_t(d.pixels.size()));
            Put32(out, 2835);
            Put32(out, 2835);
            Put32(out, d.coloursUsed);
            Put32(out, 0);
        }
        if (d.headerSize > 40)
            for (std::uint32_t m : d.masks)
                Put32(out, m);
        out.resize(std::max<std::size_t>(out.size(), 14 + d.headerSize), 0);
    }
    if (d.headerSize == 40)
        for (std::uint32_t m : d.masks)
            Put32(out, m);
    for (Rgb c : d.palette) {
        out.insert(out.end(), {c.b, c.g, c.r});
        if (d.headerSize != 12)
            out.push_back(0);
    }
    const auto pixelsAt = std::uint32_t(out.size());
    out.insert(out.end(), d.pixels.begin(), d.pixels.end());
    const auto fileSize = std::uint32_t(out.size());
    const std::uint32_t offBits = d.offBits.value_or(pixelsAt);
    for (std::size_t i = 0; i < 4; ++i) {
        out[2 + i] = std::uint8_t(fileSize >> (8 * i));
        out[10 + i] = std::uint8_t(offBits >> (8 * i));
    }
    return out;
}

std::vector<Rgb> Pixels(const Bitmap& bitmap)
{
    std::vector<Rgb> pixels;
    for (std::int32_t y = 0; y < bitmap.height(); ++y)
        for (std::int32_t x = 0; x < bitmap.width(); ++x)
            pixels.push_back(bitmap.pixel(x, y));
    return pixels;
}

// What loading a file ends in; the two refusals must carry their exact texts,
// and a picture past the size limits says so.
std::string Outcome(std::span<const std::uint8_t> file)
{
    try {
        ReadBmp(file);
        return "loads";
    } catch (const EReadError& e) {
        return std::string(e.what()) == "Stream read error" ? "read error" : "EReadError: " + std::string(e.what());
    } catch (const EInvalidGraphic& e) {
        return std::string(e.what()) == "Bitmap image is not valid" ? "not valid"
                                                                     : "EInvalidGraphic: " + std::string(e.what());
    } catch (const EPictureTooLarge& e) {
        return std::string(e.what()).starts_with("The picture is too large: ") ? "too large"
                                                                            : "EPictureTooLarge: " + std::string(e.what());
    } catch (const Exception& e) {
        return std::string("other exception: ") + e.what();
    }
}

std::string TestName(std::string text)
{
    std::replace_if(text.begin(), text.end(), [](unsigned char c) { return !std::isalnum(c); }, '_');
    return text;
}

Bitmap LoadCorpus(const std::string& relative)
{
    return ReadBmp(ReadBytes(CorpusFile(relative)));
}

// Same size and no channel further than `tolerance` from the reference.
testing::AssertionResult SamePicture(const Bitmap& actual, const Bitmap& expected, int tolerance)
{
    if (actual.width() != expected.width() || actual.height() != expected.height())
        return testing::AssertionFailure() << "size " << actual.width() << "x" << actual.height() << ", expected "
                                           << expected.width() << "x" << expected.height();
    for (std::int32_t y = 0; y < actual.height(); ++y)
        for (std::int32_t x = 0; x < actual.width(); ++x) {
            const Rgb a = actual.pixel(x, y), e = expected.pixel(x, y);
            if (std::abs(a.r - e.r) > tolerance || std::abs(a.g - e.g) > tolerance || std::abs(a.b - e.b) > tolerance)
                return testing::AssertionFailure() << "pixel " << x << "," << y << " is " << testing::PrintToString(a)
                                                   << ", expected " << testing::PrintToString(e);
        }
    return testing::AssertionSuccess();
}

// ---- Hand-built files that load ----

struct DecodeCase {
    std::string name;
    Bytes file;
    std::int32_t width;
    std::int32_t height;
    std::vector<Rgb> pixels; // top row first
};

void PrintTo(const DecodeCase& c, std::ostream* os)
{
    *os << c.name;
}

// A palette whose entries all differ and none is black, so that a pixel left
// unset or read from the wrong entry shows.
std::vector<Rgb> DistinctPalette(int count)
{
    std::vector<Rgb> palette{};
    for (int i = 0; i < count; ++i)
        palette.push_back({std::uint8_t(i * 16), std::uint8_t(255 - i * 16), std::uint8_t(i + 1)});
    return palette;
}

std::vector<DecodeCase> DecodeCases()
{
    const std::vector<Rgb> p = DistinctPalette(16);
    // Two rows of three 24-bit pixels, bottom row first, each row padded to 12 bytes.
    const Bytes rows24 = {0, 0, 255, 0, 255, 0, 255, 0, 0, 0, 0, 0,        // red green blue
                          255, 255, 255, 0, 0, 0, 0, 255, 255, 0, 0, 0}; // white black yellow
    std::vector<DecodeCase> cases;

    cases.push_back({"Bgr24BottomUp", Build({.width = 3, .height = 2, .pixels = rows24}), 3, 2,
                     {kWhite, kBlack, kYellow, kRed, kGreen, kBlue}});
    cases.push_back({"Bgr24TopDown", Build({.width = 3, .height = -2, .pixels = rows24}), 3, 2,
                     {kRed, kGreen, kBlue, kWhite, kBlack, kYellow}});
    cases.push_back({"LastRowPaddingMissing", Build({.width = 3, .height = 2, .pixels = Cut(rows24, 21)}), 3, 2,
                     {kWhite, kBlack, kYellow, kRed, kGreen, kBlue}});

    // Core header: 16-bit sizes and 3-byte colour table entries.
    cases.push_back({"CoreHeader1Bit",
                     Build({.headerSize = 12, .width = 2, .height = 2, .bits = 1, .palette = {kRed, kBlue},
                            .pixels = {0x80, 0, 0, 0, 0x40, 0, 0, 0}}),
                     2, 2, {kRed, kBlue, kBlue, kRed}});
    // Short OS/2 2.x header: only up to the bit count, 4-byte entries.
    cases.push_back({"Os2ShortHeader",
                     Build({.headerSize = 16, .width = 2, .height = 1, .bits = 1, .palette = {kRed, kBlue},
                            .pixels = {0x40, 0, 0, 0}}),
                     2, 1, {kRed, kBlue}});
    // Two colours of sixteen: indices 2 and 15 are past the table, so black.
    cases.push_back({"ShortColourTable",
                     Build({.width = 4, .height = 1, .bits = 4, .coloursUsed = 2, .palette = {kRed, kGreen},
                            .pixels = {0x01, 0x2F, 0, 0}}),
                     4, 1, {kRed, kGreen, kBlack, kBlack}});
    cases.push_back({"TwoBitsPerPixel",
                     Build({.width = 5, .height = 1, .bits = 2, .palette = {p[0], p[1], p[2], p[3]},
                            .pixels = {0b00011011, 0b01000000, 0, 0}}),
                     5, 1, {p[0], p[1], p[2], p[3], p[1]}});
    // Four colours declared but the pixels start after two: the table ends there.
    cases.push_back({"ColourTableEndsAtPixels",
                     Build({.width = 4, .height = 1, .bits = 8, .coloursUsed = 4, .palette = {kRed, kGreen},
                            .pixels = {0, 1, 2, 3}}),
                     4, 1, {kRed, kGreen, kBlack, kBlack}});
    cases.push_back({"PixelOffsetPastAGap",
                     Build({.pixels = {9, 9, 9, 9, 9, 9, 0, 0, 255, 0}, .offBits = 54 + 6}), 1, 1, {kRed}});
    cases.push_back({"PixelOffsetZeroMeansAfterPalette",
                     Build({.bits = 8, .coloursUsed = 2, .palette = {kRed, kGreen}, .pixels = {1, 0, 0, 0},
                            .offBits = 0}),
                     1, 1, {kGreen}});

    // 16 bits: 5-5-5 by default (the top bit unused), rounded to 0..255.
    cases.push_back({"Rgb16Default555",
                     Build({.width = 5, .height = 1, .bits = 16,
                            .pixels = Concat({Le16({0x7C00, 0x03E0, 0x001F, 0x8000, 0x0421}), {0, 0}})}),
                     5, 1, {kRed, kGreen, kBlue, kBlack, {8, 8, 8}}});
    cases.push_back({"Rgb16BitFields565",
                     Build({.width = 5, .height = 1, .bits = 16, .compression = 3, .masks = {0xF800, 0x07E0, 0x001F},
                            .pixels = Concat({Le16({0xF800, 0x07E0, 0x001F, 0x0821, 0xFFFF}), {0, 0}})}),
                     5, 1, {kRed, kGreen, kBlue, {8, 4, 8}, kWhite}});
    cases.push_back({"Rgb32IgnoresFourthByte", Build({.bits = 32, .pixels = {1, 2, 3, 0xFF}}), 1, 1, {{3, 2, 1}}});
    // 10-bit channels scale with rounding; an empty mask is 0.
    cases.push_back({"Rgb32WideAndEmptyMasks",
                     Build({.width = 2, .height = 1, .bits = 32, .compression = 3,
                            .masks = {0x3FF00000, 0x000FFC00, 0},
                            .pixels = Le32({0x3FF00000 | 0x200 << 10 | 0x3FF, 0x1FF00000})}),
                     2, 1, {{255, 128, 0}, {127, 0, 0}}});
    // Four masks after the header; with no pixel offset the pixels follow them.
    cases.push_back({"AlphaBitFieldsAfterInfoHeader",
                     Build({.bits = 32, .compression = 6, .masks = {0xFF, 0xFF00, 0xFF0000, 0xFF000000},
                            .pixels = {0x10, 0x20, 0x30, 0x40}, .offBits = 0}),
                     1, 1, {{0x10, 0x20, 0x30}}});
    cases.push_back({"BitFieldsInsideV3Header",
                     Build({.headerSize = 56, .bits = 32, .compression = 3, .masks = {0xFF00, 0xFF, 0xFF0000, 0},
                            .pixels = {0x20, 0x10, 0x30, 0x00}}),
                     1, 1, {{0x10, 0x20, 0x30}}});

    // RLE8, bottom row first: an absolute run with its pad byte, a run, end of
    // line, a delta to the last column of the top row, end of bitmap. What the
    // escapes skip stays black, not palette entry 0.
    cases.push_back({"Rle8Escapes",
                     Build({.width = 4, .height = 3, .bits = 8, .compression = 1, .palette = p,
                            .pixels = {0, 3, 1, 2, 3, 0, 1, 4, 0, 0, //
                                       1, 5, 0, 2, 2, 1,             //
                                       1, 6, 0, 1}}),
                     4, 3,
                     {kBlack, kBlack, kBlack, p[6], //
                      p[5], kBlack, kBlack, kBlack, //
                      p[1], p[2], p[3], p[4]}});
    // RLE4: a run alternates its two nibbles; an odd absolute run is padded to
    // a 16-bit boundary; a delta along the row.
    cases.push_back({"Rle4Escapes",
                     Build({.width = 5, .height = 3, .bits = 4, .compression = 2, .palette = p,
                            .pixels = {5, 0x12, 0, 0,                    //
                                       0, 5, 0x34, 0x56, 0x70, 0, 0, 0, //
                                       0, 2, 2, 0, 2, 0x89, 0, 1}}),
                     5, 3,
                     {kBlack, kBlack, p[8], p[9], kBlack, //
                      p[3], p[4], p[5], p[6], p[7],       //
                      p[1], p[2], p[1], p[2], p[1]}});
    // Pixels past the right edge are dropped, and do not wrap into the next row.
    cases.push_back({"RlePastRightEdgeIsClipped",
                     Build({.width = 3, .height = 2, .bits = 8, .compression = 1, .palette = p,
                            .pixels = {5, 1, 1, 3, 0, 0, 0, 4, 2, 2, 2, 2, 0, 0, 0, 1}}),
                     3, 2, {p[2], p[2], p[2], p[1], p[1], p[1]}});
    // A line end or delta past the top row ends the picture; what follows is
    // not read.
    cases.push_back({"RleLineEndPastLastRow",
                     Build({.width = 2, .height = 1, .bits = 8, .compression = 1, .palette = p,
                            .pixels = {2, 1, 0, 0, 2, 2, 0, 0, 2, 3}}),
                     2, 1, {p[1], p[1]}});
    cases.push_back({"RleDeltaPastLastRow",
                     Build({.width = 2, .height = 2, .bits = 8, .compression = 1, .palette = p,
                            .pixels = {1, 1, 0, 2, 0, 5, 1, 2}}),
                     2, 2, {kBlack, kBlack, p[1], kBlack}});
    cases.push_back({"RleEndingInLastRowWithoutEscape",
                     Build({.width = 2, .height = 2, .bits = 8, .compression = 1, .palette = p,
                            .pixels = {2, 1, 0, 0, 2, 2}}),
                     2, 2, {p[2], p[2], p[1], p[1]}});
    return cases;
}

class BmpDecode : public testing::TestWithParam<DecodeCase> {};

TEST_P(BmpDecode, GivesThePixels)
{
    const DecodeCase& c = GetParam();
    const Bitmap bitmap = ReadBmp(c.file);
    ASSERT_EQ(bitmap.width(), c.width);
    ASSERT_EQ(bitmap.height(), c.height);
    EXPECT_EQ(bitmap.format(), Bitmap::Format::Rgb24);
    EXPECT_EQ(Pixels(bitmap), c.pixels);
}

INSTANTIATE_TEST_SUITE_P(Synthetic, BmpDecode, testing::ValuesIn(DecodeCases()),
                         [](const auto& p) { return p.param.name; });

TEST(BmpReader, EmptyFileIsAnEmptyBitmap)
{
    const Bitmap bitmap = ReadBmp({});
    EXPECT_EQ(bitmap.width(), 0);
    EXPECT_EQ(bitmap.height(), 0);
}

// ---- Hand-built files that are refused ----

struct RejectCase {
    std::string name;
    Bytes file;
    std::string outcome;
};

void PrintTo(const RejectCase& c, std::ostream* os)
{
    *os << c.name;
}

std::vector<RejectCase> RejectCases()
{
    const Bytes good = Build({.width = 2, .height = 2, .pixels = Bytes(16, 0)});
    const std::vector<Rgb> p = DistinctPalette(2);
    auto rle8 = [&](std::int32_t width, std::int32_t height, Bytes data) {
        return Build({.width = width, .height = height, .bits = 8, .compression = 1, .palette = p,
                      .pixels = std::move(data)});
    };
    std::vector<RejectCase> cases = {
        {"FiveBytes", Cut(good, 5), "read error"},
        {"ThirteenBytes", Cut(good, 13), "read error"},
        {"FileHeaderOnly", Cut(good, 14), "read error"},
        {"InfoHeaderCut", Cut(good, 34), "read error"},
        {"NotBM", Build({.signature = {'B', 'A'}}), "not valid"},
        {"UnknownHeaderSize", Build({.headerSize = 20}), "not valid"},
        {"TwoPlanes", Build({.planes = 2}), "not valid"},
        {"ThreeBitsPerPixel", Build({.bits = 3}), "not valid"},
        {"ZeroWidth", Build({.width = 0}), "not valid"},
        {"NegativeWidth", Build({.width = -1}), "not valid"},
        {"ZeroHeight", Build({.height = 0}), "not valid"},
        {"MostNegativeHeight", Build({.height = INT32_MIN}), "not valid"},
        {"JpegCompression", Build({.compression = 4}), "not valid"},
        {"Rle8WithFourBits", Build({.bits = 4, .compression = 1, .pixels = {0, 1}}), "not valid"},
        {"BitFieldsWith24Bits", Build({.compression = 3, .masks = {0xFF, 0xFF00, 0xFF0000}}), "not valid"},
        // In an OS/2 2.x header, 3 is Huffman coding.
        {"Os2HuffmanCompression", Build({.headerSize = 64, .bits = 1, .compression = 3}), "not valid"},
        {"TopDownRle", rle8(1, -1, {0, 1}), "not valid"},
        {"MaskWithAGap", Build({.bits = 16, .compression = 3, .masks = {0xF0F, 0xF0, 0}, .pixels = {0, 0, 0, 0}}),
         "not valid"},
        {"ColourTableCut", Cut(Build({.bits = 8, .palette = DistinctPalette(256), .pixels = {0}}), 64),
         "read error"},
        {"BitMasksCut", Cut(Build({.bits = 16, .compression = 3, .masks = {0xF800, 0x07E0, 0x001F}}), 60),
         "read error"},
        {"PixelsCut", Cut(good, good.size() - 8), "read error"},
        // Sizes far beyond the file: refused before anything is allocated.
        {"Huge24BitIn100Bytes", Build({.width = 100000, .height = 100000, .pixels = Bytes(46, 0)}), "too large"},
        {"Large24BitIn100Bytes", Build({.width = 12000, .height = 12000, .pixels = Bytes(46, 0)}), "read error"},
        {"HugeRle", rle8(100000, 100000, {0, 1}), "too large"},
        {"LargeRleWithTooLittleData", rle8(5000, 5000, {0, 0, 0, 1}), "too large"},
        {"RleCutInAbsoluteRun", rle8(8, 1, {0, 5, 1, 1}), "read error"},
        {"RleCutInDelta", rle8(8, 2, {0, 2, 1}), "read error"},
        {"RleCutInARun", rle8(8, 1, {4}), "read error"},
        {"RleEndsBeforeLastRow", rle8(4, 3, {4, 1, 0, 0}), "read error"},
    };
    return cases;
}

class BmpReject : public testing::TestWithParam<RejectCase> {};

TEST_P(BmpReject, ThrowsTheRightError)
{
    EXPECT_EQ(Outcome(GetParam().file), GetParam().outcome);
}

INSTANTIATE_TEST_SUITE_P(Synthetic, BmpReject, testing::ValuesIn(RejectCases()),
                         [](const auto& p) { return p.param.name; });

// ---- The corpus ----

// Files that decode exactly as a reference decoder (ImageMagick 6.9) does:
// FNV-1a 64 over the r, g, b bytes, top row first.
struct DigestCase {
    const char* file;
    std::int32_t width;
    std::int32_t height;
    std::uint64_t digest;
};

void PrintTo(const DigestCase& c, std::ostream* os)
{
    *os << c.file;
}

std::uint64_t Digest(const Bitmap& bitmap)
{
    std::uint64_t hash = 0xcbf29ce484222325u;
    for (std::int32_t y = 0; y < bitmap.height(); ++y)
        for (std::int32_t i = 0; i < bitmap.width() * 3; ++i)
            hash = (hash ^ bitmap.rowData(y)[i]) * 0x100000001b3u;
    return hash;
}

const DigestCase kDigestCases[] = {
    {"bmp/g/rgb24.bmp", 127, 64, 0x7cd8f819ae69b2afu},
    {"bmp/g/pal1.bmp", 127, 64, 0x93cb10c47d28db4du},
    {"bmp/g/pal1bg.bmp", 127, 64, 0xb7b540345a58dd65u},
    {"bmp/g/pal4.bmp", 127, 64, 0x7442826ad2154b09u},
    {"bmp/g/pal8.bmp", 127, 64, 0x4598e7515a0f7954u},
    {"bmp/g/pal8nonsquare.bmp", 127, 32, 0xb937ea06db3c196cu},
    {"bmp/g/pal8w124.bmp", 124, 61, 0xb48c84d29e14ad3du},
    {"bmp/g/pal8w125.bmp", 125, 62, 0xdc7be9a5fc79ab93u},
    {"bmp/g/pal8w126.bmp", 126, 63, 0x06c840bab970062du},
    {"bmp/hopper.bmp", 128, 128, 0x9fd5849cfd0b4536u},
    {"bmp/hopper_rle8.bmp", 128, 128, 0x58db4cc52577905cu},
    {"bmp/hopper_rle8_grayscale.bmp", 256, 10, 0xc4f92977d4f9a525u},
    {"bmp/shira_bird8.bmp", 192, 144, 0x39aef1adf5b3cd96u},
    {"bmp/vgl_6434_0018a.bmp", 119, 96, 0x058781e9cdf8ea3du},
    {"bmp/vgl_6548_0026a.bmp", 128, 95, 0x02b1ccd33e096cfdu},
};

class CorpusDigest : public testing::TestWithParam<DigestCase> {};

TEST_P(CorpusDigest, MatchesReferenceDecode)
{
    const Bitmap bitmap = LoadCorpus(GetParam().file);
    ASSERT_EQ(bitmap.width(), GetParam().width);
    ASSERT_EQ(bitmap.height(), GetParam().height);
    EXPECT_EQ(Digest(bitmap), GetParam().digest);
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusDigest, testing::ValuesIn(kDigestCases),
                         [](const auto& p) { return TestName(p.param.file); });

// The BMP Suite stores one picture in many ways: each file must give the same
// pixels as the plainest file of its colour depth. 16-bit files are compared
// with the 24-bit one within what 5 or 6 bits can hold.
struct SameAsCase {
    const char* file;
    const char* reference;
    int tolerance;
};

void PrintTo(const SameAsCase& c, std::ostream* os)
{
    *os << c.file;
}

const SameAsCase kSameAsCases[] = {
    {"bmp/g/rgb24pal.bmp", "bmp/g/rgb24.bmp", 0},
    {"bmp/g/rgb32.bmp", "bmp/g/rgb24.bmp", 0},
    {"bmp/g/rgb32bf.bmp", "bmp/g/rgb24.bmp", 0},
    {"bmp/g/rgb16.bmp", "bmp/g/rgb24.bmp", 4},
    {"bmp/g/rgb16-565.bmp", "bmp/g/rgb24.bmp", 4},
    {"bmp/g/rgb16-565pal.bmp", "bmp/g/rgb16-565.bmp", 0},
    {"bmp/g/pal1wb.bmp", "bmp/g/pal1.bmp", 0},
    {"bmp/g/pal4rle.bmp", "bmp/g/pal4.bmp", 0},
    {"bmp/g/pal8-0.bmp", "bmp/g/pal8.bmp", 0},
    {"bmp/g/pal8os2.bmp", "bmp/g/pal8.bmp", 0},
    {"bmp/g/pal8rle.bmp", "bmp/g/pal8.bmp", 0},
    {"bmp/g/pal8topdown.bmp", "bmp/g/pal8.bmp", 0},
    {"bmp/g/pal8v4.bmp", "bmp/g/pal8.bmp", 0},
    {"bmp/g/pal8v5.bmp", "bmp/g/pal8.bmp", 0},
    // Questionable files that still hold the whole picture.
    {"bmp/q/pal8offs.bmp", "bmp/g/pal8.bmp", 0},
    {"bmp/q/pal8os2sp.bmp", "bmp/g/pal8.bmp", 0},
    {"bmp/q/pal8os2v2.bmp", "bmp/g/pal8.bmp", 0},
    {"bmp/q/pal8os2v2-16.bmp", "bmp/g/pal8.bmp", 0},
    {"bmp/q/pal8oversizepal.bmp", "bmp/g/pal8.bmp", 0},
    {"bmp/q/rgb24largepal.bmp", "bmp/g/rgb24.bmp", 0},
    {"bmp/q/rgb24lprof.bmp", "bmp/g/rgb24.bmp", 0},
    {"bmp/q/rgb24prof.bmp", "bmp/g/rgb24.bmp", 0},
    {"bmp/q/rgb32bf-xbgr.bmp", "bmp/g/rgb24.bmp", 0},
    {"bmp/q/rgb32fakealpha.bmp", "bmp/g/rgb24.bmp", 0},
    {"bmp/q/rgb32h52.bmp", "bmp/g/rgb24.bmp", 0},
    {"bmp/q/rgb32-111110.bmp", "bmp/g/rgb24.bmp", 1},
    // Broken fields the reader does not trust: image size, resolution, file size,
    // and a colour count that runs into the pixels.
    {"bmp/b/badbitssize.bmp", "bmp/g/pal1.bmp", 0},
    {"bmp/b/baddens1.bmp", "bmp/g/pal1.bmp", 0},
    {"bmp/b/baddens2.bmp", "bmp/g/pal1.bmp", 0},
    {"bmp/b/badfilesize.bmp", "bmp/g/pal1.bmp", 0},
    {"bmp/b/badpalettesize.bmp", "bmp/g/pal8.bmp", 0},
    // Its runs are longer than the rows; clipped, it is the plain RLE file.
    {"bmp/hopper_rle8_row_overflow.bmp", "bmp/hopper_rle8.bmp", 0},
};

class CorpusSameAs : public testing::TestWithParam<SameAsCase> {};

TEST_P(CorpusSameAs, MatchesItsReference)
{
    EXPECT_TRUE(SamePicture(LoadCorpus(GetParam().file), LoadCorpus(GetParam().reference), GetParam().tolerance));
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusSameAs, testing::ValuesIn(kSameAsCases),
                         [](const auto& p) { return TestName(p.param.file); });

// RLE files whose deltas skip the insides of the letters: the skipped pixels are
// black, every other one is as in the full picture.
TEST(BmpCorpus, RleSkippedPixelsAreBlack)
{
    for (const auto& [file, reference] : {std::pair{"bmp/q/pal8rletrns.bmp", "bmp/g/pal8.bmp"},
                                          std::pair{"bmp/q/pal4rletrns.bmp", "bmp/g/pal4.bmp"}}) {
        SCOPED_TRACE(file);
        const Bitmap holes = LoadCorpus(file), full = LoadCorpus(reference);
        ASSERT_EQ(holes.width(), full.width());
        ASSERT_EQ(holes.height(), full.height());
        int skipped = 0;
        for (std::int32_t y = 0; y < full.height(); ++y)
            for (std::int32_t x = 0; x < full.width(); ++x) {
                if (holes.pixel(x, y) == full.pixel(x, y))
                    continue;
                EXPECT_EQ(holes.pixel(x, y), kBlack) << x << "," << y;
                ++skipped;
            }
        EXPECT_GT(skipped, 0);
    }
}

// How every questionable and bad file ends; the ones that load with a known
// picture are also in the tables above.
struct OutcomeCase {
    const char* file;
    const char* outcome;
};

void PrintTo(const OutcomeCase& c, std::ostream* os)
{
    *os << c.file;
}

const OutcomeCase kOutcomeCases[] = {
    {"bmp/q/pal1p1.bmp", "loads"}, // one colour: index 1 is black
    {"bmp/q/pal2.bmp", "loads"},
    {"bmp/q/pal4rletrns.bmp", "loads"},
    {"bmp/q/pal8offs.bmp", "loads"},
    {"bmp/q/pal8os2sp.bmp", "loads"},
    {"bmp/q/pal8os2v2-16.bmp", "loads"},
    {"bmp/q/pal8os2v2.bmp", "loads"},
    {"bmp/q/pal8oversizepal.bmp", "loads"},
    {"bmp/q/pal8rletrns.bmp", "loads"},
    {"bmp/q/rgb16-231.bmp", "loads"},
    {"bmp/q/rgb24jpeg.bmp", "not valid"},
    {"bmp/q/rgb24largepal.bmp", "loads"},
    {"bmp/q/rgb24lprof.bmp", "loads"},
    {"bmp/q/rgb24png.bmp", "not valid"},
    {"bmp/q/rgb24prof.bmp", "loads"},
    {"bmp/q/rgb32-111110.bmp", "loads"},
    {"bmp/q/rgb32bf-xbgr.bmp", "loads"},
    {"bmp/q/rgb32fakealpha.bmp", "loads"},
    {"bmp/q/rgb32h52.bmp", "loads"},
    {"bmp/q/rgba16-4444.bmp", "loads"},
    {"bmp/q/rgba32.bmp", "loads"},
    {"bmp/q/rgba32abf.bmp", "loads"},
    {"bmp/q/rgba32h56.bmp", "loads"},
    {"bmp/b/badbitcount.bmp", "not valid"},
    {"bmp/b/badbitssize.bmp", "loads"},
    {"bmp/b/baddens1.bmp", "loads"},
    {"bmp/b/baddens2.bmp", "loads"},
    {"bmp/b/badfilesize.bmp", "loads"},
    {"bmp/b/badheadersize.bmp", "not valid"},
    {"bmp/b/badpalettesize.bmp", "loads"},
    {"bmp/b/badplanes.bmp", "not valid"},
    {"bmp/b/badrle.bmp", "loads"}, // runs past the rows, clipped
    {"bmp/b/badwidth.bmp", "not valid"},
    {"bmp/b/pal8badindex.bmp", "loads"}, // indices past the table are black
    {"bmp/b/reallybig.bmp", "too large"},
    {"bmp/b/rletopdown.bmp", "not valid"},
    {"bmp/b/shortfile.bmp", "read error"},
    {"bmp/l2rgb_read.bmp", "not valid"},
};

class CorpusOutcome : public testing::TestWithParam<OutcomeCase> {};

TEST_P(CorpusOutcome, EndsAsExpected)
{
    EXPECT_EQ(Outcome(ReadBytes(CorpusFile(GetParam().file))), GetParam().outcome);
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusOutcome, testing::ValuesIn(kOutcomeCases),
                         [](const auto& p) { return TestName(p.param.file); });

// Every corpus bitmap is in one of the tables, so none goes untested.
TEST(BmpCorpus, EveryFileIsCovered)
{
    std::set<std::string> covered;
    for (const DigestCase& c : kDigestCases)
        covered.insert(c.file);
    for (const SameAsCase& c : kSameAsCases)
        covered.insert(c.file);
    for (const OutcomeCase& c : kOutcomeCases)
        covered.insert(c.file);
    int files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(CorpusFile("bmp"))) {
        if (!entry.is_regular_file() || entry.path().extension() != ".bmp")
            continue;
        ++files;
        const std::string relative = std::filesystem::relative(entry.path(), CorpusDir()).generic_string();
        EXPECT_TRUE(covered.count(relative)) << relative;
    }
    EXPECT_GT(files, 0);
}

} // namespace
} // namespace bqw::test
