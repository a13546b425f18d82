// EXIF orientation in the headless command: for each of the eight
// orientations, a picture stored turned (PNG with an eXIf chunk, JPEG with an
// APP1 segment) gives the icon of its upright copy, with every filter and
// fit; --orient none gives the stored pixels' icon, byte for byte; damaged
// or absurd EXIF data is ignored.
#include "CliSupport.h"
#include "TestSupport.h"

#include "base/Exceptions.h"
#include "graphics/ExifOrientation.h"
#include "icons/IcoReader.h"
#include "render/IconRequest.h"
#include "render/Picture.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include <zlib.h>

namespace bqw {
namespace {

using test::Quote;
using test::TempDir;
using Bytes = std::vector<std::uint8_t>;

// The orientation that the command's request finds in the picture's header.
std::uint8_t OrientationOf(const std::filesystem::path& picture)
{
    return Picture(picture, Requester::Command, true).orientation();
}

// A TIFF structure whose first directory holds the one tag, little- or big-endian.
Bytes Tiff(std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint16_t value, bool bigEndian = false)
{
    Bytes out;
    auto put16 = [&](std::uint16_t v) {
        if (bigEndian)
            out.insert(out.end(), {std::uint8_t(v >> 8), std::uint8_t(v)});
        else
            out.insert(out.end(), {std::uint8_t(v), std::uint8_t(v >> 8)});
    };
    auto put32 = [&](std::uint32_t v) {
        if (bigEndian) {
            put16(std::uint16_t(v >> 16));
            put16(std::uint16_t(v));
        } else {
            put16(std::uint16_t(v));
            put16(std::uint16_t(v >> 16));
        }
    };
    out.insert(out.end(), {std::uint8_t(bigEndian ? 'M' : 'I'), std::uint8_t(bigEndian ? 'M' : 'I')});
    put16(42);
    put32(8);
    put16(1);
    put16(tag);
    put16(type);
    put32(count);
    put16(value); // a SHORT value sits in the first two bytes of the field
    put16(0);
    put32(0);
    return out;
}

Bytes Orientation(std::uint16_t value, bool bigEndian = false)
{
    return Tiff(0x0112, 3, 1, value, bigEndian);
}

// The PNG with an eXIf chunk after its header chunk.
Bytes WithExifChunk(Bytes png, const Bytes& exif)
{
    Bytes chunk{std::uint8_t(exif.size() >> 24), std::uint8_t(exif.size() >> 16), std::uint8_t(exif.size() >> 8),
                std::uint8_t(exif.size()), 'e', 'X', 'I', 'f'};
    chunk.insert(chunk.end(), exif.begin(), exif.end());
    const auto crc = std::uint32_t(crc32(0, chunk.data() + 4, uInt(chunk.size() - 4)));
    chunk.insert(chunk.end(), {std::uint8_t(crc >> 24), std::uint8_t(crc >> 16), std::uint8_t(crc >> 8), std::uint8_t(crc)});
    png.insert(png.begin() + 33, chunk.begin(), chunk.end()); // signature 8, IHDR 25
    return png;
}

// The JPEG with an APP1 Exif segment right after its start marker.
Bytes WithExifSegment(Bytes jpeg, const Bytes& tiff)
{
    Bytes segment{0xFF, 0xE1, std::uint8_t((tiff.size() + 8) >> 8), std::uint8_t(tiff.size() + 8), 'E', 'x', 'i', 'f', 0, 0};
    segment.insert(segment.end(), tiff.begin(), tiff.end());
    jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end());
    return jpeg;
}

// Where the shown pixel (x, y) of a W x H upright picture is stored, for each
// orientation, in the tag's own words: which side the stored 0th row and 0th
// column are shown as.
using Stored = std::function<std::pair<int, int>(int x, int y, int w, int h)>;
const Stored kStoredAt[8] = {
    [](int x, int y, int, int) { return std::pair{x, y}; },                  // 1: row 0 top, column 0 left
    [](int x, int y, int w, int) { return std::pair{w - 1 - x, y}; },        // 2: row 0 top, column 0 right
    [](int x, int y, int w, int h) { return std::pair{w - 1 - x, h - 1 - y}; }, // 3: row 0 bottom, column 0 right
    [](int x, int y, int, int h) { return std::pair{x, h - 1 - y}; },        // 4: row 0 bottom, column 0 left
    [](int x, int y, int, int) { return std::pair{y, x}; },                  // 5: row 0 left, column 0 top
    [](int x, int y, int w, int) { return std::pair{y, w - 1 - x}; },        // 6: row 0 right, column 0 top
    [](int x, int y, int w, int h) { return std::pair{h - 1 - y, w - 1 - x}; }, // 7: row 0 right, column 0 bottom
    [](int x, int y, int, int h) { return std::pair{h - 1 - y, x}; },        // 8: row 0 left, column 0 bottom
};

RgbaImage StoredFor(const RgbaImage& upright, int orientation)
{
    const bool swaps = orientation >= 5;
    RgbaImage stored{swaps ? upright.height : upright.width, swaps ? upright.width : upright.height,
                     Bytes(upright.rgba.size())};
    for (int y = 0; y < upright.height; ++y)
        for (int x = 0; x < upright.width; ++x) {
            const auto [sx, sy] = kStoredAt[orientation - 1](x, y, upright.width, upright.height);
            std::copy_n(&upright.rgba[std::size_t((y * upright.width + x) * 4)], 4, &stored.rgba[std::size_t((sy * stored.width + sx) * 4)]);
        }
    return stored;
}

RgbaImage Noise(int width, int height)
{
    std::mt19937 random(3);
    RgbaImage picture{width, height, {}};
    for (int i = 0; i < width * height; ++i)
        picture.rgba.insert(picture.rgba.end(), {std::uint8_t(random()), std::uint8_t(random()), std::uint8_t(random()),
                                                 std::uint8_t(i % 5 == 0 ? random() : 255)});
    return picture;
}

std::vector<Bytes> IconImages(const std::filesystem::path& ico)
{
    std::vector<Bytes> images;
    for (const IcoImage& image : ReadIco(test::ReadBytes(ico)).images) {
        Bytes pixels;
        for (int y = 0; y < image.color.height(); ++y)
            for (int x = 0; x < image.color.width(); ++x) {
                const Rgb c = image.color.pixel(x, y);
                pixels.insert(pixels.end(), {c.r, c.g, c.b});
            }
        pixels.insert(pixels.end(), image.alpha.begin(), image.alpha.end());
        images.push_back(pixels);
    }
    return images;
}

TEST(Orientation, EachOrientationGivesTheUprightIcon)
{
    TempDir dir;
    const RgbaImage upright = Noise(45, 31);
    test::WriteBytes(dir / "upright.png", test::EncodePngRgba(upright.width, upright.height, upright.rgba));
    const char* options[] = {"--size 7,16,31", "--size 16,31 --filter box", "--size 13 --filter box --linear --fit contain",
                             "--size 16 --fit cover", "--size 9,16 --fit contain --background '#102030'"};
    for (int o = 1; o <= 8; ++o) {
        const RgbaImage stored = StoredFor(upright, o);
        const Bytes plain = test::EncodePngRgba(stored.width, stored.height, stored.rgba);
        test::WriteBytes(dir / "stored.png", plain);
        test::WriteBytes(dir / "turned.png", WithExifChunk(plain, Orientation(std::uint16_t(o), o % 2 == 0)));
        for (const char* option : options) {
            SCOPED_TRACE("orientation " + std::to_string(o) + ", " + option);
            const std::string depth = std::string(option) + " --depth 32 ";
            ASSERT_EQ(test::RunCli(depth + Quote(dir / "upright.png") + " " + Quote(dir / "upright.ico")), 0);
            ASSERT_EQ(test::RunCli(depth + Quote(dir / "turned.png") + " " + Quote(dir / "turned.ico")), 0);
            EXPECT_EQ(IconImages(dir / "turned.ico"), IconImages(dir / "upright.ico"));
            // --orient none: the stored pixels, byte for byte as without the tag.
            ASSERT_EQ(test::RunCli(depth + "--orient none " + Quote(dir / "turned.png") + " " + Quote(dir / "none.ico")), 0);
            ASSERT_EQ(test::RunCli(depth + Quote(dir / "stored.png") + " " + Quote(dir / "stored.ico")), 0);
            EXPECT_EQ(test::ReadBytes(dir / "none.ico"), test::ReadBytes(dir / "stored.ico"));
        }
    }
}

TEST(Orientation, JpegsStandUprightToo)
{
    TempDir dir;
    // Four flat quarters, 8-pixel aligned, so that JPEG keeps them nearly exact.
    RgbaImage upright{48, 32, {}};
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 48; ++x) {
            const bool right = x >= 24, bottom = y >= 16;
            upright.rgba.insert(upright.rgba.end(), {std::uint8_t(right ? 230 : 20), std::uint8_t(bottom ? 220 : 30),
                                                     std::uint8_t(right == bottom ? 200 : 40), 255});
        }
    for (int o = 1; o <= 8; ++o) {
        SCOPED_TRACE("orientation " + std::to_string(o));
        const RgbaImage stored = StoredFor(upright, o);
        Bitmap bitmap(stored.width, stored.height);
        for (int y = 0; y < stored.height; ++y)
            for (int x = 0; x < stored.width; ++x) {
                const std::uint8_t* p = &stored.rgba[std::size_t((y * stored.width + x) * 4)];
                bitmap.setPixel(x, y, {p[0], p[1], p[2]});
            }
        test::WriteBytes(dir / "stored.ppm", test::EncodePpm(bitmap));
        ASSERT_EQ(test::RunCommand("cjpeg -quality 95 -sample 1x1 " + Quote(dir / "stored.ppm") + " > " + Quote(dir / "stored.jpg")), 0);
        test::WriteBytes(dir / "turned.jpg", WithExifSegment(test::ReadBytes(dir / "stored.jpg"), Orientation(std::uint16_t(o), o > 4)));
        EXPECT_EQ(OrientationOf(dir / "turned.jpg"), o);
        ASSERT_EQ(test::RunCli("--size 4 " + Quote(dir / "turned.jpg") + " " + Quote(dir / "turned.ico")), 0);
        const IcoImage icon = ReadIco(test::ReadBytes(dir / "turned.ico")).images.at(0);
        // Each icon pixel's quarter, as in the upright picture.
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                const std::uint8_t* want = &upright.rgba[std::size_t(((y * 8 + 4) * 48 + x * 12 + 6) * 4)];
                const Rgb got = icon.color.pixel(x, y);
                EXPECT_NEAR(got.r, want[0], 12) << x << "," << y;
                EXPECT_NEAR(got.g, want[1], 12) << x << "," << y;
                EXPECT_NEAR(got.b, want[2], 12) << x << "," << y;
            }
    }
}

TEST(Orientation, DamagedOrAbsurdExifIsIgnored)
{
    struct Case {
        const char* what;
        Bytes exif;
        std::uint8_t orientation;
    };
    Bytes cut = Orientation(6);
    cut.resize(14);
    Bytes pointsAway = Orientation(6);
    pointsAway[4] = 0xF0; // the first directory's offset, far past the end
    const Case cases[] = {
        {"six, little-endian", Orientation(6), 6},
        {"eight, big-endian", Orientation(8, true), 8},
        {"with the Exif header", [] { Bytes b{'E', 'x', 'i', 'f', 0, 0}; const Bytes t = Orientation(3); b.insert(b.end(), t.begin(), t.end()); return b; }(), 3},
        {"zero", Orientation(0), 1},
        {"nine", Orientation(9), 1},
        {"65535", Orientation(65535), 1},
        {"a LONG", Tiff(0x0112, 4, 1, 6), 1},
        {"two values", Tiff(0x0112, 3, 2, 6), 1},
        {"another tag", Tiff(0x0110, 3, 1, 6), 1},
        {"cut short", cut, 1},
        {"a directory past the end", pointsAway, 1},
        {"no TIFF", Bytes{'n', 'o', 'n', 'e'}, 1},
        {"nothing", Bytes{}, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OrientationOfExif(c.exif), c.orientation) << c.what;

    // In files: a damaged chunk or segment changes nothing, and is no error.
    TempDir dir;
    const RgbaImage picture = Noise(20, 10);
    const Bytes png = test::EncodePngRgba(20, 10, picture.rgba);
    test::WriteBytes(dir / "plain.png", png);
    // libspng itself refuses an eXIf chunk that does not start as TIFF data
    // does, as a damaged PNG; past that start anything goes.
    Bytes garbage(300, 0xAB);
    std::copy_n("II*", 4, garbage.begin());
    test::WriteBytes(dir / "bad.png", WithExifChunk(png, garbage));
    test::WriteBytes(dir / "cut.png", Bytes(png.begin(), png.begin() + 40));
    EXPECT_EQ(OrientationOf(dir / "bad.png"), 1);
    // Cut short before the image data: upright, and the decode reports the damage.
    EXPECT_EQ(OrientationOf(dir / "cut.png"), 1);
    EXPECT_THROW(SampleIcons(dir / "cut.png", test::CommandRequest({8}, 4, Filter::Box)), EPNG);
    EXPECT_EQ(OrientationOf(test::CorpusFile("jpeg/hopper.jpg")), 1);
    std::string output;
    ASSERT_EQ(test::RunCli("--size 8 " + Quote(dir / "bad.png") + " " + Quote(dir / "bad.ico"), &output), 0) << output;
    ASSERT_EQ(test::RunCli("--size 8 " + Quote(dir / "plain.png") + " " + Quote(dir / "plain.ico")), 0);
    EXPECT_EQ(test::ReadBytes(dir / "bad.ico"), test::ReadBytes(dir / "plain.ico"));
    EXPECT_EQ(test::RunCli("--orient upright a.jpg b.ico", &output), 2);
    EXPECT_EQ(output.rfind("brightquillwerk-cli: --orient takes exif or none, not 'upright'\nusage: ", 0), 0u) << output;
}

} // namespace
} // namespace bqw
