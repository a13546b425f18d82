// The size limits of the decoders: each kind of bomb (a small file whose
// header claims a picture it cannot fill) is refused with the limit in the
// message, pictures of real sizes pass, and what stays within the limits
// decodes without holding the picture whole.
#include "DecodeBombs.h"
#include "TestSupport.h"

#include "graphics/BmpReader.h"
#include "base/Exceptions.h"
#include "graphics/JpegDecoder.h"
#include "base/Limits.h"
#include "graphics/PngDecoder.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace bqw {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using namespace test::bombs;

// Picks the decoder by the path's extension, compared exactly: ".png" and ".jpg" get their own
// decoders, and any other extension, ".bmp" included, falls through to BmpFileReader.
std::unique_ptr<PictureDecoder> Open(const fs::path& path)
{
    const std::string ext = path.extension().string();
    if (ext == ".png")
        return std::make_unique<PngDecoder>(path);
    if (ext == ".jpg")
        return std::make_unique<JpegDecoder>(path);
    return std::make_unique<BmpFileReader>(path);
}

// "decodes", or the message of the failure.
std::string Outcome(const fs::path& path)
{
    try {
        const auto decoder = Open(path);
        // Asking only for the first and last rows makes the decoder reach the picture's bottom
        // without the test keeping any rows; a picture one row high asks for row 0 twice.
        const std::int32_t rows[] = {0, decoder->height() - 1};
        decoder->decode(rows, [](std::int32_t, const std::uint8_t*) {});
        return "decodes";
    } catch (const EPictureTooLarge& e) {
        return e.what();
    } catch (const Exception& e) {
        return std::string("not refused for its size: ") + e.what();
    }
}

// 268435456 is 2^28, the same cap that 16384 x 16384 reaches below; for example, Cap("20000 x
// 20000") is the message for 400000000 pixels.
std::string Cap(const std::string& size)
{
    return "The picture is too large: " + size + " pixels, more than 268435456 pixels";
}

TEST(DecodeLimits, EachBombIsRefusedWithItsLimitAndWhatFitsDecodes)
{
    struct Case {
        const char* what;
        const char* name;
        std::function<Bytes()> file;
        std::string outcome; // "decodes", the message, or its start when it ends in "..."
    };
    // Several limits are bracketed by a pair of cases: 100 scans decode while 101 are refused, and
    // an RLE bitmap of 1 x 262144 decodes while 64 x 300000 in 2 bytes is refused.
    const Case cases[] = {
        {"1-bit PNG of 16 x 10^8", "a.png", [] { return Png({.width = 16, .height = 100000000, .rows = false}); },
         Cap("16 x 100000000")},
        {"PNG of 20000 x 20000", "a.png", [] { return Png({.width = 20000, .height = 20000, .rows = false}); },
         Cap("20000 x 20000")},
        {"interlaced PNG of 16384 x 16384", "a.png",
         [] { return Png({.width = 16384, .height = 16384, .interlaced = true, .rows = false}); },
         "The picture is too large: 16384 x 16384 pixels in ..."},
        {"PNG of 8000 x 8000 in a few hundred bytes", "a.png",
         [] { return Png({.width = 8000, .height = 8000, .rows = false}); },
         "The picture is too large: 8000 x 8000 pixels in ..."},
        {"PNG with 1500 text chunks", "a.png", [] { return Png({.width = 32, .height = 32, .textChunks = 1500}); },
         "decodes"},
        {"interlaced PNG with text chunks", "a.png",
         [] { return Png({.width = 33, .height = 17, .interlaced = true, .textChunks = 3}); }, "decodes"},
        {"progressive JPEG of 8190 x 8190 with 1000 empty scans", "a.jpg", [] { return ProgressiveScans(8190, 8190, 1000); },
         "The picture is too large: 8190 x 8190 pixels in 10108 bytes of progressive JPEG data; above 16777216 "
         "pixels it takes a byte per 16"},
        {"progressive JPEG of 1024 x 1024 with 101 scans", "a.jpg", [] { return ProgressiveScans(1024, 1024, 101); },
         "The picture is too large: more than 100 scans of progressive JPEG data"},
        {"progressive JPEG of 1024 x 1024 with 100 scans", "a.jpg", [] { return ProgressiveScans(1024, 1024, 100); },
         "decodes"},
        {"RLE8 bitmap of 26700 x 26700", "a.bmp", [] { return Rle8Bitmap(26700, 26700, {0, 1}); }, Cap("26700 x 26700")},
        {"RLE8 bitmap of 1 x 715 million", "a.bmp", [] { return Rle8Bitmap(1, 715000000, {0, 1}); },
         Cap("1 x 715000000")},
        // A row counts as 64 pixels: 1 x 262144 is the free area, 64 x 300000 beyond it.
        {"RLE8 bitmap of 1 x 262144, ended at once", "a.bmp", [] { return Rle8Bitmap(1, 262144, {0, 1}); },
         "decodes"},
        {"RLE8 bitmap of 64 x 300000, ended at once", "a.bmp", [] { return Rle8Bitmap(64, 300000, {0, 1}); },
         "The picture is too large: 64 x 300000 pixels in 2 bytes of RLE bitmap data; above 16777216 pixels it "
         "takes a byte per 16"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        // Cases of one kind share a file name, so each case overwrites the previous file of its
        // kind in the one folder.
        const fs::path path = dir / c.name;
        test::WriteBytes(path, c.file());
        const std::string outcome = Outcome(path);
        // A trailing "..." marks a prefix: its 3 characters are cut, and the outcome only has to
        // start with the rest, for messages whose ending the test doesn't fix.
        if (c.outcome.ends_with("..."))
            EXPECT_TRUE(outcome.starts_with(c.outcome.substr(0, c.outcome.size() - 3))) << c.what << ": " << outcome;
        else
            EXPECT_EQ(outcome, c.outcome) << c.what;
    }
}

TEST(DecodeLimits, RealPicturesOfUpTo100MegapixelsPass)
{
    struct Case {
        const char* what;
        const limits::AreaLimit& limit;
        std::uint64_t width, height, bytes;
        bool passes;
    };
    // Worked numbers: 12247 x 8165 is 99996755 pixels; 16384 x 16384 is exactly 2^28 and passes,
    // while 16384 x 16385 is 268451840 and fails; 4096 x 4096 is 16777216, the area that needs no
    // data; an RLE row counts as 64 pixels, so 1 x 262144 is also 16777216.
    const Case cases[] = {
        {"100 MP JPEG photo of 5 MB", limits::kJpeg, 12247, 8165, 5'000'000, true},
        {"100 MP progressive JPEG of 8 MB", limits::kMultiScanJpeg, 12247, 8165, 8'000'000, true},
        {"100 MP PNG of 7 MB", limits::kPng, 10000, 10000, 7'000'000, true},
        {"2^28 pixels", limits::kJpeg, 16384, 16384, 50'000'000, true},
        {"one row more than 2^28 pixels", limits::kJpeg, 16384, 16385, 50'000'000, false},
        {"the free area in no data", limits::kPng, 4096, 4096, 0, true},
        {"a row more than the free area", limits::kPng, 4096, 4097, 0, false},
        {"1 x 262144: rows count as 64 pixels", limits::kRleBitmap, 1, 262144, 0, true},
        {"1 x 262145", limits::kRleBitmap, 1, 262145, 0, false},
        {"64 MP baseline JPEG in no data", limits::kJpeg, 8192, 8192, 0, true},
        {"64 MP progressive JPEG in 1 MB", limits::kMultiScanJpeg, 8192, 8192, 1'000'000, false},
    };
    for (const Case& c : cases) {
        bool passed = true;
        // Only a size refusal clears passed; any other exception escapes and fails the test.
        try {
            limits::CheckPictureSize(c.limit, c.width, c.height, c.bytes);
        } catch (const EPictureTooLarge&) {
            passed = false;
        }
        EXPECT_EQ(passed, c.passes) << c.what;
    }
}

// Rows are decoded a band at a time (about 1 MB of pixels: 349 rows of 1000);
// a delta jump across a band's bottom, runs on both sides of it and unset
// pixels all come out where they belong, read whole or row by row.
TEST(DecodeLimits, RleBandsGiveEveryRowAsOneWholeDecode)
{
    constexpr std::int32_t kWidth = 1000;
    constexpr std::int32_t kHeight = 1000;
    Bytes commands;
    auto fullRow = [&](std::int32_t y) {
        // Colours run from 1 to 250 and are never 0, so a decoded 0 can only be a pixel the
        // commands never set.
        const auto colour = std::uint8_t(y % 250 + 1);
        // Three runs of 255 and one of 235 fill the 1000 pixels of a row, and 0, 0 ends the line.
        commands.insert(commands.end(), {255, colour, 255, colour, 255, colour, 235, colour, 0, 0});
    };
    for (std::int32_t y = 0; y < 340; ++y)
        fullRow(y);
    // The jump leaves rows 340 to 439 unset and crosses the bottom of the first 349-row band.
    commands.insert(commands.end(), {0, 2, 10, 100}); // from (0, 340) to (10, 440)
    // Five pixels of colour 7 cover x 10 to 14 of stored row 440, and the end of line moves on to
    // row 441.
    commands.insert(commands.end(), {5, 7, 0, 0});
    for (std::int32_t y = 441; y < kHeight; ++y)
        fullRow(y);
    commands.insert(commands.end(), {0, 1});
    const Bytes file = Rle8Bitmap(kWidth, kHeight, commands);

    // Stored row y (from the bottom), pixel x.
    auto expected = [](std::int32_t y, std::int32_t x) -> std::uint8_t {
        if (y < 340 || y > 440)
            return std::uint8_t(y % 250 + 1);
        return y == 440 && x >= 10 && x < 15 ? 7 : 0;
    };
    const Bitmap whole = ReadBmp(file);
    TempDir dir;
    test::WriteBytes(dir / "bands.bmp", file);
    BmpFileReader reader(dir / "bands.bmp");
    std::int32_t rows = 0;
    reader.decode(AllRows(kHeight), [&](std::int32_t row, const std::uint8_t* rgb) {
        // Decoded rows count from the top and stored rows from the bottom, so decoded row 0 is
        // stored row 999.
        const std::int32_t y = kHeight - 1 - row;
        // The sampled columns sit on both sides of each edge of the run (9 and 10, 14 and 15) and
        // at the row's two ends.
        for (const std::int32_t x : {0, 9, 10, 14, 15, 999}) {
            ASSERT_EQ(rgb[3 * x], expected(y, x)) << "row " << y << ", x " << x;
            ASSERT_EQ(whole.pixel(x, row).r, expected(y, x)) << "row " << y << ", x " << x;
        }
        ++rows;
    });
    // The callback must have run exactly once per row, 1000 times.
    EXPECT_EQ(rows, kHeight);
}

} // namespace
} // namespace bqw
