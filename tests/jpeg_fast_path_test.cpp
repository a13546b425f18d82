// The JPEG fast path against the plain full decode: skipping the rows that point
// sampling does not take, dithering greyscale ourselves and reading the file in
// pieces must give the bytes that libjpeg gives reading every row of the data
// held in memory, and the pixels of djpeg's full decode; damaged files must end
// or fail as they do there.
#include "ReferenceJpeg.h"
#include "TestSupport.h"

#include "base/Exceptions.h"
#include "graphics/JpegDecoder.h"
#include "icons/IcoReader.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <numeric>

namespace bqw {
namespace {

using test::RenderIcon;
using test::DecodedRows;
using test::DecodeRows;
using test::ReadBytes;
using test::TempDir;

// Picks the middle of the i-th of n equal cells across size, floor((2i + 1) * size / 2n), computed
// in 64 bits so the product cannot overflow. For size 1001 and n 16, cell 0 takes 1001 / 32 = 31
// and cell 15 takes 31031 / 32 = 969; with size 32 and n 32 it gives j itself, so every row is
// taken.
std::int32_t Sample(std::int32_t i, std::int32_t size, std::int32_t n)
{
    return std::int32_t((2 * i + 1) * std::int64_t(size) / (2 * n));
}

// Nearest-pixel sampling of a full decode with no averaging, the pixels the fast path's icon must
// equal.
Bitmap PointSample(const Bitmap& picture, std::int32_t n)
{
    Bitmap icon(n, n);
    for (std::int32_t j = 0; j < n; ++j)
        for (std::int32_t i = 0; i < n; ++i)
            icon.setPixel(i, j, picture.pixel(Sample(i, picture.width(), n), Sample(j, picture.height(), n)));
    return icon;
}

// The plain decode that the fast path must match (tests/ReferenceJpeg.h).
DecodedRows ReferenceRows(const std::vector<std::uint8_t>& data, const std::vector<std::int32_t>& wanted)
{
    return test::ReferenceJpegRows(data, wanted);
}

// The row numbers the icon takes, in increasing order: the rows the fast path may restrict its
// decode to.
std::vector<std::int32_t> IconRows(std::int32_t height, std::int32_t n)
{
    std::vector<std::int32_t> rows;
    for (std::int32_t j = 0; j < n; ++j)
        rows.push_back(Sample(j, height, n));
    return rows;
}

// Builds the icon from only the sampled rows of the reference decode; each row holds 3 bytes per
// pixel, so column x starts at byte 3 * x.
Bitmap ReferenceIcon(const std::vector<std::uint8_t>& data, std::int32_t n)
{
    const auto [width, height] = test::ReferenceJpegSize(data);
    const DecodedRows rows = ReferenceRows(data, IconRows(height, n));
    Bitmap icon(n, n);
    for (std::int32_t j = 0; j < n; ++j)
        for (std::int32_t i = 0; i < n; ++i) {
            const std::uint8_t* p = rows.at(Sample(j, height, n)).data() + 3 * std::size_t(Sample(i, width, n));
            icon.setPixel(i, j, {p[0], p[1], p[2]});
        }
    return icon;
}

// A JPEG kind: made with cjpeg from the synthetic picture, or taken from the corpus.
struct Kind {
    const char* name;
    const char* cjpegOptions; // nullptr: corpusFile
    std::int32_t width = 0;
    std::int32_t height = 0;
    const char* corpusFile = nullptr;
    bool greyscale = false;
};

// A kind's index seeds its synthetic picture and names its file, so each made kind has a different
// picture.
const Kind kKinds[] = {
    {"4:2:0", "-sample 2x2", 1001, 777},
    {"4:2:2", "-sample 2x1", 1001, 777},
    {"4:4:4", "-sample 1x1", 1001, 777},
    {"4:4:0", "-sample 1x2", 1001, 777},
    {"4:1:1", "-sample 4x1", 1001, 777},
    {"progressive 4:2:0", "-sample 2x2 -progressive", 1001, 777},
    {"progressive 4:4:4", "-sample 1x1 -progressive", 1001, 777},
    {"restart markers every MCU row", "-sample 2x2 -restart 1", 1001, 777},
    {"restart markers every 7 MCUs", "-sample 2x1 -restart 7B", 1001, 777},
    {"arithmetic coding", "-sample 2x2 -arithmetic", 1001, 777},
    {"4:2:0, rows closer than an MCU", "-sample 2x2", 67, 45},
    {"4:2:0, every row sampled at 32", "-sample 2x2", 40, 32},
    {"greyscale", "-grayscale", 1001, 777, nullptr, true},
    {"greyscale progressive", "-grayscale -progressive", 1001, 777, nullptr, true},
    {"greyscale, every row sampled at 32", "-grayscale", 35, 32, nullptr, true},
    {"CMYK (corpus)", nullptr, 0, 0, "jpeg/pil_sample_cmyk.jpg"},
    {"stored as RGB (corpus)", nullptr, 0, 0, "jpeg/rgb.jpg"},
    {"cut short (corpus)", nullptr, 0, 0, "jpeg/truncated_jpeg.jpg"},
};

// Corpus files are read where they are; made kinds are encoded at quality 90 into dir as
// picture<index>.jpg.
std::filesystem::path MakeKind(const TempDir& dir, const Kind& kind, std::size_t index)
{
    if (!kind.cjpegOptions)
        return test::CorpusFile(kind.corpusFile);
    const auto jpeg = dir / ("picture" + std::to_string(index) + ".jpg");
    test::WriteBytes(jpeg, test::Cjpeg(test::TestPicture(kind.width, kind.height, std::uint32_t(index + 1)),
                                       std::string("-quality 90 ") + kind.cjpegOptions));
    return jpeg;
}

// Compares twice: the .ico bytes with an icon written by the same writer from the reference rows,
// and the icon's pixels with point sampling of djpeg's float-DCT full decode, at 16 and 32 pixels.
TEST(JpegFastPath, IconsAreThoseOfReadingEveryRowAndOfDjpeg)
{
    TempDir dir;
    for (std::size_t k = 0; k < std::size(kKinds); ++k) {
        const Kind& kind = kKinds[k];
        const auto jpeg = MakeKind(dir, kind, k);
        const std::vector<std::uint8_t> data = ReadBytes(jpeg);
        const Bitmap full = test::Djpeg(jpeg, std::string("-dct float ") + (kind.greyscale ? test::kDjpegGreyLevels : ""));
        for (std::int32_t n : {16, 32}) {
            const auto ours = dir / "ours.ico";
            const auto reference = dir / "reference.ico";
            ASSERT_TRUE(RenderIcon(jpeg, ours, test::WindowRequest(n, 3))) << kind.name;
            Icon icon;
            icon.color = ReferenceIcon(data, n);
            // A monochrome mask of the icon's size, so that the reference file differs from ours
            // only if the colour pixels do.
            icon.mask = Bitmap(n, n, Bitmap::Format::Mono);
            ASSERT_GT(test::WriteOneIcon(reference.string(), icon, 3).result, 0);
            EXPECT_EQ(ReadBytes(ours), ReadBytes(reference)) << kind.name << " at " << n;
            EXPECT_EQ(ReadIco(ReadBytes(ours)).images.at(0).color, PointSample(full, n)) << kind.name << " at " << n;
        }
    }
}

TEST(JpegFastPath, WantedRowsAreWholeRowsOfTheFullDecode)
{
    // Rows at the edges and around MCU-row boundaries (8 and 16 rows high),
    // sparse and dense: every column of each must be as libjpeg reads it.
    TempDir dir;
    for (std::size_t k = 0; k < std::size(kKinds); ++k) {
        const Kind& kind = kKinds[k];
        const auto jpeg = MakeKind(dir, kind, k);
        const std::vector<std::uint8_t> data = ReadBytes(jpeg);
        const std::int32_t height = JpegDecoder(jpeg).height();
        std::vector<std::int32_t> all(std::size_t(height), 0);
        std::iota(all.begin(), all.end(), 0);
        std::vector<std::int32_t> everyThird;
        for (std::int32_t y = 0; y < height; y += 3)
            everyThird.push_back(y);
        std::vector<std::int32_t> boundaries;
        // Keeps a value only when it is above the last one kept and inside the picture, so short
        // pictures give no repeated or out-of-range rows. For height 32 the list is 7, 8, 9, 15,
        // 16, 17, 31: 32 and 33 are past the end, and 15, 16, 23 and 30 are not above 31.
        for (std::int32_t y : {7, 8, 9, 15, 16, 17, 31, 32, 33, height - 17, height - 16, height - 9, height - 2})
            if (y > (boundaries.empty() ? -1 : boundaries.back()) && y < height)
                boundaries.push_back(y);
        const std::vector<std::int32_t> patterns[] = {{0}, {height - 1}, boundaries, everyThird, all};
        for (const auto& wanted : patterns) {
            // Each pattern is read through a decoder of its own, opened on the same file.
            JpegDecoder decoder(jpeg);
            const DecodedRows ours = DecodeRows(decoder, wanted);
            ASSERT_EQ(ours.size(), wanted.size()) << kind.name;
            EXPECT_TRUE(ours == ReferenceRows(data, wanted))
                << kind.name << ": " << wanted.size() << " rows from " << wanted.front();
        }
    }
}

// What a render ends in: the icon's pixels, or the failure's message.
struct Outcome {
    std::string failure;
    Bitmap icon;
    friend bool operator==(const Outcome&, const Outcome&) = default;
};

// Lets gtest print an outcome in a failed expectation: the message, or just "an icon".
std::ostream& operator<<(std::ostream& out, const Outcome& outcome)
{
    return out << (outcome.failure.empty() ? "an icon" : outcome.failure);
}

// Only an Exception becomes an outcome; on success the first image of the written icon is read
// back.
Outcome Render(const std::filesystem::path& jpeg)
{
    TempDir dir;
    try {
        RenderIcon(jpeg, dir / "icon.ico", test::WindowRequest(16, 3));
        return {"", ReadIco(ReadBytes(dir / "icon.ico")).images.at(0).color};
    } catch (const Exception& e) {
        return {e.what(), {}};
    }
}

// The same shape for the reference decode at 16 pixels, so both sides compare as outcomes.
Outcome Reference(const std::vector<std::uint8_t>& data)
{
    try {
        return {"", ReferenceIcon(data, 16)};
    } catch (const Exception& e) {
        return {e.what(), {}};
    }
}

// A marker segment whose payload repeats fill.
std::vector<std::uint8_t> Marker(std::uint8_t code, std::size_t payload, std::vector<std::uint8_t> fill)
{
    std::vector<std::uint8_t> marker = {0xFF, code, std::uint8_t((payload + 2) >> 8), std::uint8_t(payload + 2)};
    for (std::size_t i = 0; i < payload; ++i)
        marker.push_back(fill[i % fill.size()]);
    return marker;
}

TEST(JpegFileSource, DamagedFilesEndOrFailAsInAFullDecodeFromMemory)
{
    TempDir dir;
    const auto plain = MakeKind(dir, kKinds[0], 0);
    std::vector<std::uint8_t> base = ReadBytes(plain);
    // Comments far longer than a read, so that passing over them spans reads;
    // they hold end markers, so that a parse that lands inside one ends there.
    std::vector<std::uint8_t> commented(base.begin(), base.begin() + 2);
    for (int i = 0; i < 3; ++i) {
        // Each comment repeats an end-of-image marker followed by a different letter.
        const auto comment = Marker(0xFE, 65000, {0xFF, 0xD9, std::uint8_t('a' + i)});
        commented.insert(commented.end(), comment.begin(), comment.end());
    }
    commented.insert(commented.end(), base.begin() + 2, base.end());
    // A second frame header after the picture's data: only a decode that reads
    // on to the end of the data meets it.
    std::vector<std::uint8_t> trailing(base.begin(), base.end() - 2);
    const auto frame = Marker(0xC0, 15, {1});
    trailing.insert(trailing.end(), frame.begin(), frame.end());
    trailing.insert(trailing.end(), {0xFF, 0xD9});

    // SameAsReference checks only agreement with the reference; the other three also fix what the
    // reference itself must end in.
    enum class Expect { SameAsReference, Empty, Decodes, Fails };
    struct Case {
        std::string what;
        std::vector<std::uint8_t> data;
        Expect expect = Expect::SameAsReference;
    };
    auto cut = [](const std::vector<std::uint8_t>& d, std::size_t n) {
        return std::vector<std::uint8_t>(d.begin(), d.begin() + std::ptrdiff_t(n));
    };
    std::vector<Case> cases = {
        {"empty", {}, Expect::Empty},
        {"cut after a third", cut(base, base.size() / 3), Expect::Decodes},
        {"second frame header after the data", trailing, Expect::Fails},
    };
    // Cuts inside and just after the start marker, in the headers, and just before, inside and
    // after the end marker.
    for (std::size_t n : {std::size_t(1), std::size_t(2), std::size_t(3), std::size_t(20), base.size() - 2,
                          base.size() - 1, base.size()})
        cases.push_back({"cut at " + std::to_string(n), cut(base, n)});
    // Each comment takes 65004 bytes after the 2-byte start, ending at 65006, 130010 and 195014,
    // so 70000 falls in the second comment and 131082 in the third.
    for (std::size_t n : {std::size_t(70000), std::size_t(65536 * 2 + 10), commented.size() - 1, commented.size()})
        cases.push_back({"with comments, cut at " + std::to_string(n), cut(commented, n)});

    for (const Case& c : cases) {
        test::WriteBytes(dir / "damaged.jpg", c.data);
        const Outcome expected = Reference(c.data);
        EXPECT_EQ(Render(dir / "damaged.jpg"), expected) << c.what;
        switch (c.expect) {
        case Expect::SameAsReference: break;
        // The reference's failure for an empty file is pinned to this exact message.
        case Expect::Empty: EXPECT_EQ(expected.failure, "JPEG error #42"); break;
        case Expect::Decodes: EXPECT_EQ(expected.failure, "") << c.what; break;
        case Expect::Fails: EXPECT_TRUE(expected.failure.starts_with("JPEG error #")) << c.what << ": " << expected; break;
        }
    }
}

// A FIFO and a symlink to this process's memory map both fail when opened; the error must name the
// path in quotes, followed by the system's reason.
TEST(JpegFileSource, WhatIsNoReadableRegularFileFailsAsTheLoaderDoes)
{
    TempDir dir;
    const auto fifo = dir / "pipe.jpg";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto unreadable = dir / "memory.jpg";
    // A regular file whose reads fail with EIO.
    std::filesystem::create_symlink("/proc/self/mem", unreadable);
    struct Case {
        std::filesystem::path picture;
        std::string reason;
    } const cases[] = {{fifo, "Invalid argument"}, {unreadable, "Input/output error"}};
    for (const Case& c : cases) {
        try {
            // Reaching the next line means no error was thrown, which counts as a failure.
            RenderIcon(c.picture, dir / "icon.ico", {});
            ADD_FAILURE() << c.picture;
        } catch (const EFOpenError& e) {
            EXPECT_EQ(std::string(e.what()), "Cannot open file \"" + c.picture.string() + "\". " + c.reason);
        }
    }
}

} // namespace
} // namespace bqw
