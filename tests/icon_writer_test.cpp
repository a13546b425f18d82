// The icon file writer: file layout byte for byte, the colour tables, every
// result code, and that a failed write never costs the user an earlier file.
#include "TestSupport.h"

#include "graphics/Palette.h"
#include "icons/IcoReader.h"
#include "icons/IcoWriter.h"
#include "icons/WriteFailureMessage.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sstream>
#include <unistd.h>

namespace bqw {
namespace {

using test::ReadBytes;
using test::TempDir;

// An icon whose colour is a test picture chosen by seed, with a freshly made mono mask whose bits
// are all zero, meaning every pixel is opaque.
Icon ColourIcon(std::int32_t width, std::int32_t height, std::uint32_t seed = 7)
{
    Icon icon;
    icon.color = test::TestPicture(width, height, seed);
    icon.mask = Bitmap(width, height, Bitmap::Format::Mono);
    return icon;
}

// Reads the given number of bytes at at as a little-endian number, starting from the highest byte;
// 0x16 0x00 gives 22. d.at throws on a file that is too short, which fails the test instead of
// reading past the end.
std::uint32_t Le(const std::vector<std::uint8_t>& d, std::size_t at, int bytes)
{
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = v << 8 | d.at(at + std::size_t(i));
    return v;
}

// The folder's file names, sorted so that a comparison does not depend on the order the system
// lists them in. Used to show that a write left nothing else behind.
std::vector<std::string> Listing(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// One expected layout. headerBytes is the 40-byte bitmap header plus four bytes per table colour.
// imageSize covers the colour rows and maskSize the mask rows, each row padded to four bytes.
// length is the whole file including the 22 bytes of directory and entry. For 16 at 4 bits: 40 +
// 16 * 4 = 104, 16 rows of 8 bytes = 128, 16 mask rows of 2 bytes padded to 4 = 64, and 22 + 104 +
// 128 + 64 = 318.
struct LayoutCase {
    std::int32_t edge;
    std::uint8_t depthCode;
    std::uint32_t headerBytes, imageSize, maskSize, length;
    std::uint16_t bitCount;
    // The entry's colour count: the table size when it fits a byte, and 0 from 8 bits up.
    std::uint8_t colourCount;
};

class IconLayout : public testing::TestWithParam<LayoutCase> {};

TEST_P(IconLayout, WritesTheDocumentedBytes)
{
    const LayoutCase c = GetParam();
    TempDir dir;
    const auto path = dir / "icon.ico";
    const Icon icon = ColourIcon(c.edge, c.edge);
    // On success the result is the file's length.
    ASSERT_EQ(test::WriteOneIcon(path.string(), icon, c.depthCode).result, std::int32_t(c.length));

    const auto d = ReadBytes(path);
    ASSERT_EQ(d.size(), c.length);
    EXPECT_EQ(Le(d, 0, 2), 0u);
    EXPECT_EQ(Le(d, 2, 2), 1u);
    EXPECT_EQ(Le(d, 4, 2), 1u);
    // The width and height bytes keep edge % 256, so 256 becomes 0 and 300 becomes 44.
    EXPECT_EQ(d[6], c.edge % 256);
    EXPECT_EQ(d[7], c.edge % 256);
    EXPECT_EQ(d[8], c.colourCount);
    EXPECT_EQ(d[9], 0);
    // The entry holds planes 0, followed by the bit count.
    EXPECT_EQ(Le(d, 10, 2), 0u);
    EXPECT_EQ(Le(d, 12, 2), c.bitCount);
    // The entry's size counts header, table, image and mask. The image starts at 22, right after
    // the single entry.
    EXPECT_EQ(Le(d, 14, 4), c.headerBytes + c.imageSize + c.maskSize);
    EXPECT_EQ(Le(d, 18, 4), 22u);
    // The bitmap header, its height counting image and mask.
    EXPECT_EQ(Le(d, 22, 4), 40u);
    EXPECT_EQ(Le(d, 26, 4), std::uint32_t(c.edge));
    EXPECT_EQ(Le(d, 30, 4), std::uint32_t(2 * c.edge));
    EXPECT_EQ(Le(d, 34, 2), 1u);
    EXPECT_EQ(Le(d, 36, 2), c.bitCount);
    // Compression is 0 at offset 38. The image size at 42 counts the colour rows but not the mask.
    EXPECT_EQ(Le(d, 38, 4), 0u);
    EXPECT_EQ(Le(d, 42, 4), c.imageSize);
    // The table colours follow the 40-byte header: 1064 gives 256, 104 gives 16, 48 gives 2 and 40
    // gives 0. Both colours-used and colours-important hold that count.
    const std::uint32_t colours = (c.headerBytes - 40) / 4;
    EXPECT_EQ(Le(d, 54, 4), colours);
    EXPECT_EQ(Le(d, 58, 4), colours);
    // The all-opaque mask is all zero bits.
    for (std::size_t i = d.size() - c.maskSize; i < d.size(); ++i)
        ASSERT_EQ(d[i], 0) << "mask byte " << i;

    // Read back: every pixel is its colour, or its nearest table colour.
    const IcoFile file = ReadIco(d);
    ASSERT_EQ(file.images.size(), 1u);
    const IcoImage& image = file.images[0];
    ASSERT_EQ(image.color.width(), c.edge);
    ASSERT_EQ(image.color.height(), c.edge);
    for (std::int32_t y = 0; y < c.edge; ++y)
        for (std::int32_t x = 0; x < c.edge; ++x) {
            const Rgb original = icon.color->pixel(x, y);
            Rgb expected = original;
            // At 8 bits or fewer each pixel becomes its nearest table colour, so the expected
            // colour is looked up in the table the file itself carries.
            if (c.bitCount <= 8)
                expected = image.table.at(NearestIndex(image.table, original));
            ASSERT_EQ(image.color.pixel(x, y), expected) << x << "," << y;
            ASSERT_FALSE(image.mask.bit(x, y));
        }
    // With a clear mask, every alpha byte at 32 bits must be 255.
    if (c.bitCount == 32) {
        for (std::uint8_t a : image.alpha)
            ASSERT_EQ(a, 255);
    }
}

// The 16 and 32 favicons at 4, 8, 24 and 32 bits (codes 1 to 4). At 8 bits and edge 16: a 40 + 256
// * 4 = 1064 byte header, 16 * 16 = 256 image bytes and 64 mask bytes, so 22 + 1064 + 256 + 64 =
// 1406.
INSTANTIATE_TEST_SUITE_P(TheEightFavicons, IconLayout,
                         testing::Values(LayoutCase{16, 1, 104, 128, 64, 318, 4, 16},
                                         LayoutCase{16, 2, 1064, 256, 64, 1406, 8, 0},
                                         LayoutCase{16, 3, 40, 768, 64, 894, 24, 0},
                                         LayoutCase{16, 4, 40, 1024, 64, 1150, 32, 0},
                                         LayoutCase{32, 1, 104, 512, 128, 766, 4, 16},
                                         LayoutCase{32, 2, 1064, 1024, 128, 2238, 8, 0},
                                         LayoutCase{32, 3, 40, 3072, 128, 3262, 24, 0},
                                         LayoutCase{32, 4, 40, 4096, 128, 4286, 32, 0}));

// Code 0 gives 1 bit with a two-colour table. Edges 5 and 13 need padded rows: 5 pixels of 3 bytes
// are 15 bytes, padded to 16, and 13 nibbles fill 7 bytes, padded to 8. Edges 256 and 300 test the
// entry byte. For 300 at 32 bits: 1200 * 300 = 360000 image bytes, and mask rows of 38 bytes
// padded to 40 give 40 * 300 = 12000.
INSTANTIATE_TEST_SUITE_P(OtherSizesAndDepths, IconLayout,
                         testing::Values(LayoutCase{16, 0, 48, 64, 64, 198, 1, 2},
                                         LayoutCase{5, 3, 40, 80, 20, 162, 24, 0},
                                         LayoutCase{13, 1, 104, 104, 52, 282, 4, 16},
                                         LayoutCase{256, 3, 40, 196608, 8192, 204862, 24, 0},
                                         LayoutCase{300, 4, 40, 360000, 12000, 372062, 32, 0}));

// 256 colours written as six hex digits each, in red, green, blue order and separated by spaces;
// the test below reads them in order.
const char* const kIconPaletteTable =
    "000000 800000 008000 808000 000080 800080 008080 C0C0C0 C0DCC0 A6CAF0 FFF0D4 FFE2B1 FFD48E FFC66B "
    "FFB848 FFAA25 FFAA00 DC9200 B97A00 966200 734A00 503200 FFE3D4 FFC7B1 FFAB8E FF8F6B FF7348 FF5725 "
    "FF5500 DC4900 B93D00 963100 732500 501900 FFD4D4 FFB1B1 FF8E8E FF6B6B FF4848 FF2525 FE0000 DC0000 "
    "B90000 960000 730000 500000 FFD4E3 FFB1C7 FF8EAB FF6B8F FF4873 FF2557 FF0055 DC0049 B9003D 960031 "
    "730025 500019 FFD4F0 FFB1E2 FF8ED4 FF6BC6 FF48B8 FF25AA FF00AA DC0092 B9007A 960062 73004A 500032 "
    "FFD4FF FFB1FF FF8EFF FF6BFF FF48FF FF25FF FE00FE DC00DC B900B9 960096 730073 500050 F0D4FF E2B1FF "
    "D48EFF C66BFF B848FF AA25FF AA00FF 9200DC 7A00B9 620096 4A0073 320050 E3D4FF C7B1FF AB8EFF 8F6BFF "
    "7348FF 5725FF 5500FF 4900DC 3D00B9 310096 250073 190050 D4D4FF B1B1FF 8E8EFF 6B6BFF 4848FF 2525FF "
    "0000FE 0000DC 0000B9 000096 000073 000050 D4E3FF B1C7FF 8EABFF 6B8FFF 4873FF 2557FF 0055FF 0049DC "
    "003DB9 003196 002573 001950 D4F0FF B1E2FF 8ED4FF 6BC6FF 48B8FF 25AAFF 00AAFF 0092DC 007AB9 006296 "
    "004A73 003250 D4FFFF B1FFFF 8EFFFF 6BFFFF 48FFFF 25FFFF 00FEFE 00DCDC 00B9B9 009696 007373 005050 "
    "D4FFF0 B1FFE2 8EFFD4 6BFFC6 48FFB8 25FFAA 00FFAA 00DC92 00B97A 009662 00734A 005032 D4FFE3 B1FFC7 "
    "8EFFAB 6BFF8F 48FF73 25FF57 00FF55 00DC49 00B93D 009631 007325 005019 D4FFD4 B1FFB1 8EFF8E 6BFF6B "
    "48FF48 25FF25 00FE00 00DC00 00B900 009600 007300 005000 E3FFD4 C7FFB1 ABFF8E 8FFF6B 73FF48 57FF25 "
    "55FF00 49DC00 3DB900 319600 257300 195000 F0FFD4 E2FFB1 D4FF8E C6FF6B B8FF48 AAFF25 AAFF00 92DC00 "
    "7AB900 629600 4A7300 325000 FFFFD4 FFFFB1 FFFF8E FFFF6B FFFF48 FFFF25 FEFE00 DCDC00 B9B900 969600 "
    "737300 505000 F2F2F2 E6E6E6 DADADA CECECE C2C2C2 B6B6B6 AAAAAA 9E9E9E 929292 868686 7A7A7A 6E6E6E "
    "626262 565656 4A4A4A 3E3E3E 323232 262626 1A1A1A 0E0E0E FFFBF0 A0A0A4 808080 FF0000 00FF00 FFFF00 "
    "0000FF FF00FF 00FFFF FFFFFF";

TEST(IconPalette, MatchesThePublishedTableEntryByEntry)
{
    // Each token is parsed as hex and split into red, green and blue bytes, so 0x123456 gives
    // 0x12, 0x34 and 0x56. The ASSERT stops the test if the text holds fewer than 256 colours.
    std::istringstream table(kIconPaletteTable);
    const auto& palette = IconPalette();
    for (int i = 0; i < 256; ++i) {
        std::string hex;
        ASSERT_TRUE(table >> hex);
        const auto v = std::stoul(hex, nullptr, 16);
        EXPECT_EQ(palette[std::size_t(i)], (Rgb{std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)}))
            << "entry " << i << " should be " << hex;
    }
}

// In the 8-bit icon the table starts at 62, after 22 bytes of directory and entry and the 40-byte
// header. Each colour takes four bytes in blue, green, red, zero order.
TEST(IconPalette, IsStoredInEightBitIconsAsBlueGreenRedZero)
{
    TempDir dir;
    const Icon icon = ColourIcon(32, 32);
    ASSERT_EQ(test::WriteOneIcon((dir / "p.ico").string(), icon, 2).result, 2238);
    const auto d = ReadBytes(dir / "p.ico");
    for (int i = 0; i < 256; ++i) {
        const Rgb c = IconPalette()[std::size_t(i)];
        const std::size_t at = 62 + 4 * std::size_t(i);
        ASSERT_EQ((std::vector<std::uint8_t>{d[at], d[at + 1], d[at + 2], d[at + 3]}),
                  (std::vector<std::uint8_t>{c.b, c.g, c.r, 0}))
            << "entry " << i;
    }
}

TEST(NearestColour, TakesTheLowerIndexOnATie)
{
    // (64, 0, 0) is as far from black as from maroon (128, 0, 0).
    EXPECT_EQ(NearestIndex(StandardPalette16(), {64, 0, 0}), 0);
    // One step further on, maroon at index 1 is the nearer colour.
    EXPECT_EQ(NearestIndex(StandardPalette16(), {65, 0, 0}), 1);
    EXPECT_EQ(NearestIndex(StandardPalette16(), {250, 5, 250}), 13);
    // The two probes differ by one step in two channels and fall on either side of the point where
    // the two mono colours are equally near.
    EXPECT_EQ(NearestIndex(MonoPalette(), {127, 128, 127}), 0);
    EXPECT_EQ(NearestIndex(MonoPalette(), {128, 128, 128}), 1);
}

TEST(DepthCodes, EveryCodeAboveFourWritesTwentyFourBits)
{
    TempDir dir;
    const Icon icon = ColourIcon(16, 16);
    // Every code from 5 to 255 writes exactly as code 3 does: 894 bytes, 24 bits, and an entry
    // size of 40 + 768 + 64 = 872.
    for (int code = 5; code <= 255; ++code) {
        ASSERT_EQ(test::WriteOneIcon((dir / "d.ico").string(), icon, std::uint8_t(code)).result, 894) << code;
        const auto d = ReadBytes(dir / "d.ico");
        ASSERT_EQ(Le(d, 12, 2), 24u);
        ASSERT_EQ(Le(d, 14, 4), 872u);
    }
}

TEST(IconSizes, EntryBytesKeepTheLowEightBitsAndTheHeaderTheFullSize)
{
    struct Case {
        std::int32_t width, height;
        std::uint8_t entryWidth, entryHeight;
    };
    TempDir dir;
    // 16 x 200 is kept as it is and 256 is stored as 0. 257 and 300 keep their low eight bits, 1
    // and 44, while the header still holds 257 and 2 * 300.
    for (const Case c : {Case{16, 200, 16, 200}, Case{256, 256, 0, 0}, Case{257, 300, 1, 44}}) {
        const Icon icon = ColourIcon(c.width, c.height);
        ASSERT_GT(test::WriteOneIcon((dir / "s.ico").string(), icon, 3).result, 0);
        const auto d = ReadBytes(dir / "s.ico");
        EXPECT_EQ(d[6], c.entryWidth);
        EXPECT_EQ(d[7], c.entryHeight);
        EXPECT_EQ(Le(d, 26, 4), std::uint32_t(c.width));
        EXPECT_EQ(Le(d, 30, 4), std::uint32_t(2 * c.height));
        // At 24 bits the colours read back exactly.
        EXPECT_EQ(ReadIco(d).images.at(0).color, *icon.color);
    }
}

TEST(Monochrome, TheMaskIsSplitIntoMaskAndImage)
{
    // A 32 x 64 mask: the upper half is the transparency mask, the lower the image.
    Bitmap mask(32, 64, Bitmap::Format::Mono);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 32; ++x)
            mask.setBit(x, y, y < 32 ? x < 8 : (x + y) % 3 == 0);
    Icon icon;
    icon.mask = mask;

    TempDir dir;
    // With no colour bitmap the icon is 32 x 32 at 24 bits: 22 + 40 bytes of directory and header,
    // 32 * 32 * 3 image bytes, and 32 mask rows of 4 bytes.
    ASSERT_EQ(test::WriteOneIcon((dir / "m.ico").string(), icon, 3).result, 22 + 40 + 3072 + 128);
    const IcoImage image = ReadIco(ReadBytes(dir / "m.ico")).images.at(0);
    ASSERT_EQ(image.color.width(), 32);
    ASSERT_EQ(image.color.height(), 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            // Image row y comes from mask row y + 32, so the pattern test uses x + y + 32; set
            // bits read as white and clear bits as black.
            ASSERT_EQ(image.color.pixel(x, y), (x + y + 32) % 3 == 0 ? kWhite : kBlack) << x << "," << y;
            ASSERT_EQ(image.mask.bit(x, y), x < 8) << x << "," << y;
        }
}

TEST(Monochrome, AnOddRowIsLeftOutAndAOneBitImageKeepsItsColours)
{
    // 33 rows split into two halves of 16, and the extra last row belongs to neither, so mask row
    // 20 is image row 4.
    Bitmap mask(32, 33, Bitmap::Format::Mono);
    for (int x = 0; x < 32; ++x)
        mask.setBit(x, 20, true); // image row 4
    Icon icon;
    icon.mask = mask;
    TempDir dir;
    // Code 0 gives 1 bit: a 48-byte header with a two-colour table, then 16 rows of 4 bytes for
    // the image and 16 rows of 4 bytes for the mask.
    ASSERT_EQ(test::WriteOneIcon((dir / "m.ico").string(), icon, 0).result, 22 + 48 + 64 + 64);
    const auto d = ReadBytes(dir / "m.ico");
    // The height byte is 16 and the colour count is 2.
    EXPECT_EQ(d[7], 16);
    EXPECT_EQ(d[8], 2);
    const IcoImage image = ReadIco(d).images.at(0);
    // The table is black then white, so the set row reads white and the row below it black.
    EXPECT_EQ(image.table, (std::vector<Rgb>{kBlack, kWhite}));
    EXPECT_EQ(image.color.pixel(0, 4), kWhite);
    EXPECT_EQ(image.color.pixel(0, 5), kBlack);
}

TEST(Cursors, AreWrittenAsIcons)
{
    Icon icon = ColourIcon(32, 32);
    // The cursor flag changes nothing: the type field stays 1 for icons, and the length is that of
    // any 32 x 32 24-bit icon.
    icon.cursor = true;
    TempDir dir;
    ASSERT_EQ(test::WriteOneIcon((dir / "c.ico").string(), icon, 3).result, 3262);
    EXPECT_EQ(Le(ReadBytes(dir / "c.ico"), 2, 2), 1u);
}

// Result codes, each with what must (not) be left on disk.
TEST(ResultCodes, NameTooShortAndNoIcon)
{
    TempDir dir;
    const Icon icon = ColourIcon(16, 16);
    const std::filesystem::path previous = std::filesystem::current_path();
    // Relative names land in the temporary folder. The working folder is restored at the end, and
    // using EXPECT rather than ASSERT keeps a failure from skipping that.
    std::filesystem::current_path(dir.path());
    EXPECT_EQ(test::WriteOneIcon("", icon, 3).result, -1);
    EXPECT_EQ(test::WriteOneIcon("a.i", icon, 3).result, -1);
    // The name is refused although it has six bytes, so the writer counts characters rather than
    // bytes.
    EXPECT_EQ(test::WriteOneIcon("äöü", icon, 3).result, -1); // three characters, six bytes
    // None of the refused names left a file.
    EXPECT_TRUE(Listing(dir.path()).empty());
    // Four characters are enough.
    EXPECT_EQ(test::WriteOneIcon("a.ic", icon, 3).result, 894);
    std::filesystem::current_path(previous);
    // An empty icon list gives -2.
    EXPECT_EQ(WriteIconSetFile((dir / "n.ico").string(), {}, 3).result, -2);
}

// An icon the writer must refuse, given by its two bitmaps, the depth code and the expected
// negative result.
struct BadIconCase {
    const char* name;
    std::optional<Bitmap> color;
    std::optional<Bitmap> mask;
    std::uint8_t depthCode;
    std::int32_t result;
};

TEST(ResultCodes, IconsThatCannotBeWritten)
{
    const Bitmap mono16(16, 16, Bitmap::Format::Mono);
    // -3 means no colour bitmap and no mask that splits into mask and image, as with a mask 1 row
    // high or 0 wide. -4 means a colour bitmap that cannot be converted: one without a mask,
    // without rows, or 0 wide at 8 bits. -5 means an image or mask of no bytes, as with 0 wide at
    // 24 or 32 bits.
    const BadIconCase cases[] = {
        {"neither bitmap", std::nullopt, std::nullopt, 3, -3},
        {"a mask one row high cannot be split", std::nullopt, Bitmap(32, 1, Bitmap::Format::Mono), 3, -3},
        {"a mask without width cannot be split", std::nullopt, Bitmap(0, 32, Bitmap::Format::Mono), 3, -3},
        {"colour without mask", Bitmap(16, 16), std::nullopt, 3, -4},
        {"colour without rows", Bitmap(16, 0), Bitmap(16, 0, Bitmap::Format::Mono), 3, -4},
        {"no eight-bit section without width", Bitmap(0, 16), mono16, 2, -4},
        {"an image of no bytes", Bitmap(0, 16), mono16, 3, -5},
        {"a mask of no bytes", Bitmap(16, 16), Bitmap(0, 16, Bitmap::Format::Mono), 4, -5},
    };
    TempDir dir;
    for (const BadIconCase& c : cases) {
        Icon icon;
        icon.color = c.color;
        icon.mask = c.mask;
        EXPECT_EQ(test::WriteOneIcon((dir / "x.ico").string(), icon, c.depthCode).result, c.result) << c.name;
        // Every refusal happens before any file appears.
        EXPECT_TRUE(Listing(dir.path()).empty()) << c.name;
    }
}

TEST(ResultCodes, FilesThatCannotBeCreated)
{
    TempDir dir;
    const Icon icon = ColourIcon(16, 16);
    std::filesystem::create_directory(dir / "folder");
    struct Case {
        std::filesystem::path path;
        int error;
    };
    // A missing parent folder gives ENOENT, and a folder standing in place of the file gives
    // EISDIR. Both report -6 together with the system's error number.
    for (const Case& c : {Case{dir / "missing" / "x.ico", ENOENT}, Case{dir / "folder", EISDIR}}) {
        const WriteReport report = test::WriteOneIcon(c.path.string(), icon, 3);
        EXPECT_EQ(report.result, -6) << c.path;
        EXPECT_EQ(report.systemError, c.error) << c.path;
    }
    // Neither attempt created anything, not even inside the folder.
    EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"folder"});
    EXPECT_TRUE(std::filesystem::is_empty(dir / "folder"));

    if (::geteuid() != 0) { // root may write anywhere
        std::filesystem::create_directory(dir / "locked");
        // Read and execute without write: no file can be created inside, so the result is -6
        // again.
        std::filesystem::permissions(dir / "locked", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        EXPECT_EQ(test::WriteOneIcon((dir / "locked" / "x.ico").string(), icon, 3).result, -6);
    }
}

// What the user is told for each code: the code's sentence after the icon's
// name, or the system's reason.
TEST(ResultCodes, EachFailureIsToldInOneSentence)
{
    struct Case {
        WriteReport report;
        std::string message;
    };
    // Codes about the icon itself follow the name with their own sentence. Creation and write
    // failures add the system's text for the error number.
    const std::string icon = "Cannot write the icon to \"x.ico\": ";
    const Case cases[] = {
        {{kNameTooShort}, icon + "the file name has fewer than 4 characters"},
        {{kNoIcon}, icon + "there is no icon"},
        {{kNoColorBitmap}, icon + "the icon has neither colour bitmap nor mask, or its mask cannot be split"},
        {{kUnconvertible}, icon + "a bitmap cannot be read or converted"},
        {{kNoImageBits}, icon + "the image or its mask has no bytes"},
        {{kCannotCreate, ENOENT}, "Cannot create file \"x.ico\". No such file or directory"},
        {{kCannotCreate, ENOSPC, "scratch"},
         "Cannot write the icon to \"x.ico\" without scratch space. Cannot create file \"scratch\". No space left on device"},
        {{kWriteFailed, ENOSPC}, "Cannot write file \"x.ico\". No space left on device"},
        {{kLockTimedOut}, "Cannot write file \"x.ico\": gave up waiting for another save of it to end"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WriteFailureMessage("x.ico", c.report), c.message) << c.report.result;
}

TEST(FailedWrites, LeaveTheEarlierFileAsItWasAndNoStrayFile)
{
    const Icon icon = ColourIcon(16, 16);
    // Makes the n-th write call fail, for n from 1 to 5, each run in a fresh folder holding an
    // earlier favicon.ico. The test relies on writing this icon taking at least five calls;
    // otherwise a late failure would never be triggered.
    for (int failing = 1; failing <= 5; ++failing) {
        TempDir dir;
        const auto path = dir / "favicon.ico";
        const std::vector<std::uint8_t> earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
        test::WriteBytes(path, earlier);
        int calls = 0;
        // Fails once with ENOSPC, as a full disk would, and passes every other call on to write.
        const WriteCall failOnce = [&](int fd, const void* data, std::size_t size) -> ssize_t {
            if (++calls == failing) {
                errno = ENOSPC;
                return -1;
            }
            return ::write(fd, data, size);
        };
        const WriteReport report = test::WriteOneIcon(path.string(), icon, 3, failOnce);
        // Expects -7 with ENOSPC, the earlier content untouched, and only favicon.ico in the
        // folder, so whatever was written before the failure is gone.
        EXPECT_EQ(report.result, -7) << "write " << failing;
        EXPECT_EQ(report.systemError, ENOSPC);
        EXPECT_EQ(ReadBytes(path), earlier) << "write " << failing;
        EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"favicon.ico"});
    }
}

TEST(FailedWrites, ShortWritesAreCompletedNotTruncated)
{
    TempDir dir;
    const Icon icon = ColourIcon(16, 16);
    // Writes at most 7 bytes per call, so the writer must loop until every byte is out; the result
    // must match a normal write byte for byte.
    const WriteCall dribble = [](int fd, const void* data, std::size_t size) {
        return ::write(fd, data, std::min<std::size_t>(size, 7));
    };
    ASSERT_EQ(test::WriteOneIcon((dir / "a.ico").string(), icon, 3, dribble).result, 894);
    ASSERT_EQ(test::WriteOneIcon((dir / "b.ico").string(), icon, 3).result, 894);
    EXPECT_EQ(ReadBytes(dir / "a.ico"), ReadBytes(dir / "b.ico"));
}

TEST(Replacing, AnExistingFileIsReplacedAndKeepsItsMode)
{
    TempDir dir;
    const auto path = dir / "favicon.ico";
    test::WriteText(path, "an older, longer file than the icon that replaces it .................................");
    // Mode 0640 must survive the replacement.
    std::filesystem::permissions(path, std::filesystem::perms(0640));
    const Icon icon = ColourIcon(16, 16);
    // The 318-byte icon replaces a longer file, and the file's size shows that no old bytes
    // remain.
    ASSERT_EQ(test::WriteOneIcon(path.string(), icon, 1).result, 318);
    EXPECT_EQ(std::filesystem::file_size(path), 318u);
    EXPECT_EQ(std::filesystem::status(path).permissions(), std::filesystem::perms(0640));

    // Through a symbolic link the file it names is replaced, the link stays.
    std::filesystem::create_symlink(path, dir / "link.ico");
    ASSERT_EQ(test::WriteOneIcon((dir / "link.ico").string(), icon, 3).result, 894);
    // The link itself stays a link, while the file it names receives the 894-byte icon.
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.ico"));
    EXPECT_EQ(std::filesystem::file_size(path), 894u);
}

} // namespace
} // namespace bqw
