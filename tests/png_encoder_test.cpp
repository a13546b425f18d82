// The PNG encoder: every kind of picture decodes back to exactly its bytes
// (the colour of clear pixels too), in the smallest layout it allows or in
// 8-bit RGBA when told; the same pixels give the same file, which holds only
// the chunks the picture needs; and committed pictures come out about as
// small as Pillow makes them, drawings smaller.
#include "PngChunks.h"
#include "TestSupport.h"

#include "base/Exceptions.h"
#include "graphics/PngBatch.h"
#include "graphics/PngDecoder.h"
#include "graphics/PngEncoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

namespace bqw {
namespace {

using Bytes = std::vector<std::uint8_t>;

int ColourType(const Bytes& png)
{
    return png.at(25);
}

bool HasKey(const Bytes& png)
{
    const std::vector<std::string> types = test::ChunkTypes(png);
    return ColourType(png) != 3 && std::find(types.begin(), types.end(), "tRNS") != types.end();
}

// The key's r, g, b (grey: the level three times).
std::array<std::uint8_t, 3> KeyColour(const Bytes& png)
{
    const std::size_t at = test::FindChunk(png, "tRNS") + 8;
    if (ColourType(png) == 0)
        return {png.at(at + 1), png.at(at + 1), png.at(at + 1)};
    return {png.at(at + 1), png.at(at + 3), png.at(at + 5)};
}

// The picture with every clear pixel of the colour.
RgbaImage ClearAs(RgbaImage image, const std::array<std::uint8_t, 3>& colour)
{
    for (std::size_t i = 0; i < image.rgba.size(); i += 4)
        if (image.rgba[i + 3] == 0)
            std::copy(colour.begin(), colour.end(), image.rgba.begin() + long(i));
    return image;
}

RgbaImage Pixels(std::int32_t width, std::int32_t height, auto pixel)
{
    RgbaImage image{width, height, Bytes(std::size_t(width) * std::size_t(height) * 4)};
    std::uint8_t* out = image.rgba.data();
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x)
            for (const std::uint8_t v : pixel(x, y))
                *out++ = v;
    return image;
}

// A photo-like picture, every pixel of the alpha that alpha(x, y) gives.
RgbaImage Photo(std::int32_t width, std::int32_t height, auto alpha)
{
    const Bitmap picture = test::TestPicture(width, height, 7);
    return Pixels(width, height, [&](std::int32_t x, std::int32_t y) {
        const Rgb c = picture.pixel(x, y);
        return std::array<std::uint8_t, 4>{c.r, c.g, c.b, std::uint8_t(alpha(x, y))};
    });
}

// n colours scattered at random, every third one half transparent.
RgbaImage Colours(std::int32_t width, std::int32_t height, int n)
{
    std::uint32_t state = 12345;
    return Pixels(width, height, [&](std::int32_t, std::int32_t) {
        state = state * 1664525u + 1013904223u;
        const int k = int((state >> 16) % std::uint32_t(n));
        return std::array<std::uint8_t, 4>{std::uint8_t(k * 37), std::uint8_t(k), std::uint8_t(255 - k),
                                           std::uint8_t(k % 3 == 0 ? 128 : 255)};
    });
}

TEST(PngEncoder, EveryKindOfPictureDecodesToItsExactPixels)
{
    const auto opaque = [](std::int32_t, std::int32_t) { return 255; };
    struct Case {
        const char* name;
        RgbaImage image;
        std::set<int> colourTypes; // those the file may have: 0 grey, 2 RGB, 3 palette, 4 grey + alpha, 6 RGBA
    };
    const std::vector<Case> cases = {
        {"opaque photo", Photo(150, 100, opaque), {2}},
        {"translucent photo, clear pixels of many colours", Photo(99, 61, [](int x, int y) { return (x * y) % 256; }), {6}},
        {"grey", Pixels(90, 70, [](int x, int y) { auto v = std::uint8_t((x * 7 + y * 3) % 256); return std::array<std::uint8_t, 4>{v, v, v, 255}; }), {0}},
        {"grey with alpha", Pixels(90, 70, [](int x, int y) { auto v = std::uint8_t(x * 2 + y); return std::array<std::uint8_t, 4>{v, v, v, std::uint8_t(3 * x)}; }), {4}},
        // A cut-out: the clear pixels all black, which no opaque pixel is.
        {"clear corners of one colour", Pixels(120, 80, [](int x, int y) {
             const bool clear = x + y < 30;
             return std::array<std::uint8_t, 4>{std::uint8_t(clear ? 0 : 1 + x), std::uint8_t(clear ? 0 : y), std::uint8_t(clear ? 0 : x ^ y), std::uint8_t(clear ? 0 : 255)};
         }), {2}},
        // The same, but opaque black too: a colour no pixel has is the key.
        {"clear colour also opaque", Pixels(120, 80, [](int x, int y) {
             const bool clear = x + y < 30, black = x == 119;
             return std::array<std::uint8_t, 4>{std::uint8_t(clear || black ? 0 : 1 + x), std::uint8_t(clear || black ? 0 : y), std::uint8_t(clear || black ? 0 : x ^ y), std::uint8_t(clear ? 0 : 255)};
         }), {2}},
        // Clear pixels of many colours, opaque ones of all 4096 colours
        // near black: one alpha channel, every byte kept.
        {"clear pixels of many colours, no free key near them", Pixels(64, 66, [](int x, int y) {
             const bool clear = y < 2;
             const int row = clear ? 0 : y - 2;
             return std::array<std::uint8_t, 4>{std::uint8_t(clear ? x : x % 16), std::uint8_t(row % 16), std::uint8_t(x / 16 + 4 * (row / 16)), std::uint8_t(clear ? 0 : 255)};
         }), {6}},
        {"grey cut-out", Pixels(70, 70, [](int x, int y) { auto v = std::uint8_t(x < 10 ? 0 : 1 + x + y); return std::array<std::uint8_t, 4>{v, v, v, std::uint8_t(x < 10 ? 0 : 255)}; }), {0, 3}},
        {"2 colours, odd width", Colours(13, 90, 2), {3}},
        {"3 colours, width 1", Colours(1, 400, 3), {3}},
        {"4 colours, odd width", Colours(7, 50, 4), {3}},
        {"16 colours, wide", Colours(301, 40, 16), {3}},
        {"17 colours", Colours(33, 17, 17), {3}},
        {"256 colours", Colours(256, 20, 256), {3}},
        {"257 colours", Colours(257, 20, 257), {2, 6}},
        {"1 x 1 translucent", Colours(1, 1, 1), {3, 6}},
        {"1 x 1 clear", Pixels(1, 1, [](int, int) { return std::array<std::uint8_t, 4>{9, 8, 7, 0}; }), {2, 3, 6}},
        {"one row", Photo(333, 1, opaque), {2}},
        {"flat drawing", Pixels(200, 200, [](int x, int y) {
             const bool disc = (x - 100) * (x - 100) + (y - 100) * (y - 100) < 80 * 80;
             return std::array<std::uint8_t, 4>{std::uint8_t(disc ? 230 : 0), std::uint8_t(disc ? x : 0), 40, std::uint8_t(disc ? 255 : x % 7 * 20)};
         }), {3, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes png = EncodePng(c.image);
        // A key colour stands for every clear pixel; no other layout loses a byte.
        EXPECT_EQ(DecodePng(png), HasKey(png) ? ClearAs(c.image, KeyColour(png)) : c.image);
        EXPECT_TRUE(c.colourTypes.count(ColourType(png))) << "colour type " << ColourType(png);
        // As an icon file's image must be: 8-bit RGBA, whatever the pixels.
        const Bytes rgba = EncodePng(c.image, PngColours::Rgba);
        EXPECT_EQ(DecodePng(rgba), c.image);
        EXPECT_EQ(ColourType(rgba), 6);
        EXPECT_EQ(rgba.at(24), 8) << "bit depth";
    }
}

TEST(PngEncoder, SamePixelsSameBytesAndOnlyThePicturesChunks)
{
    const RgbaImage photo = Photo(64, 80, [](int x, int) { return x < 5 ? 0 : 255; });
    const RgbaImage copy = photo;
    const Bytes png = EncodePng(photo);
    EXPECT_EQ(EncodePng(copy), png);
    EXPECT_EQ(Bytes(png.begin(), png.begin() + 8), (Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}));

    for (const RgbaImage& image : {photo, Colours(40, 30, 5), Photo(30, 30, [](int, int) { return 255; })}) {
        const std::vector<std::string> types = test::ChunkTypes(EncodePng(image));
        ASSERT_GE(types.size(), 3u);
        EXPECT_EQ(types.front(), "IHDR");
        EXPECT_EQ(types.back(), "IEND");
        for (const std::string& type : types)
            EXPECT_TRUE(type == "IHDR" || type == "PLTE" || type == "tRNS" || type == "IDAT" || type == "IEND") << type;
    }
}

TEST(PngEncoder, AboutAsSmallAsPillowsOptimizeAndSmallerForDrawings)
{
    // Pillow 9.4's save(f, "PNG", optimize=True) of the same pixels (as RGB
    // when every pixel is opaque), with zlib 1.2.13: zlib level 9 on rows
    // with a filter chosen per row. Stored rather than asked of Pillow in
    // the test, whose sizes move with its and zlib's versions. A photo may
    // come out up to 1 % larger; a drawing's runs and few colours make ours
    // smaller.
    struct Case {
        std::filesystem::path file;
        std::size_t pillowBytes;
        double largestRatio;
    };
    const std::filesystem::path data = std::filesystem::path(BQW_TEST_DATA_DIR) / "png-encoder";
    const std::filesystem::path appIcon =
        std::filesystem::path(BQW_TEST_DATA_DIR).parent_path().parent_path() / "app/resources/hicolor/256/brightquillwerk.png";
    for (const Case& c : {Case{data / "photo-96.png", 20391, 1.01}, Case{data / "logo-96.png", 4410, 1.0},
                          Case{data / "glow-80.png", 1808, 1.0}, Case{data / "flat-72.png", 360, 0.7},
                          Case{appIcon, 7036, 0.9}}) {
        SCOPED_TRACE(c.file.filename().string());
        const RgbaImage image = DecodePng(test::ReadBytes(c.file));
        const Bytes png = EncodePng(image);
        EXPECT_LE(double(png.size()), double(c.pillowBytes) * c.largestRatio) << png.size() << " bytes";
        EXPECT_EQ(DecodePng(png), image);
    }
}

TEST(PngEncoder, ABatchGivesEachPicturesOwnFileInOrder)
{
    // Large and small mixed, so that the largest go first and the small fill
    // the cores beside them; each file is the picture's own.
    std::vector<RgbaImage> images;
    for (const std::int32_t edge : {96, 512, 16, 512, 180, 1})
        images.push_back(Photo(edge, edge, [](int x, int y) { return (x + y) % 3 == 0 ? 0 : 255; }));
    const std::vector<Bytes> files = EncodePngs(images);
    ASSERT_EQ(files.size(), images.size());
    for (std::size_t k = 0; k < images.size(); ++k)
        EXPECT_EQ(files[k], EncodePng(images[k])) << k;
    EXPECT_TRUE(EncodePngs({}).empty());
    // A picture that fails fails the batch, the first in order.
    images.insert(images.begin() + 2, RgbaImage{0, 5, {}});
    images.push_back(RgbaImage{2, 2, Bytes(15)});
    EXPECT_THROW(EncodePngs(images), EPNG);
}

TEST(PngEncoder, RefusesNoPixelsAndMismatchedBytes)
{
    EXPECT_THROW(EncodePng(RgbaImage{0, 5, {}}), EPNG);
    EXPECT_THROW(EncodePng(RgbaImage{4, 0, {}}), EPNG);
    EXPECT_THROW(EncodePng(RgbaImage{2, 2, Bytes(15)}), std::invalid_argument);
}

} // namespace
} // namespace bqw
