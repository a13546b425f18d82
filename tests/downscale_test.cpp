// The box filter against a plain model (the alpha-weighted mean of each cell,
// computed pixel by pixel from the whole picture), on odd sizes, for PNG,
// JPEG and BMP pictures; the point filter against the window's sampling.
#include "TestSupport.h"

#include "graphics/BmpReader.h"
#include "graphics/JpegDecoder.h"
#include "icons/IcoReader.h"
#include "render/Downscale.h"
#include "render/IconRequest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace bqw {
namespace {

using test::CorpusFile;
using test::TempDir;

// The model: cells from floor(i W / N) to floor((i + 1) W / N), colour the
// sum of c x a over the sum of a, alpha the mean, both rounded half up.
RgbaImage BoxModel(const RgbaImage& picture, std::int32_t n)
{
    RgbaImage out{n, n, std::vector<std::uint8_t>(std::size_t(n) * std::size_t(n) * 4)};
    for (std::int64_t j = 0; j < n; ++j) {
        for (std::int64_t i = 0; i < n; ++i) {
            double sum[4] = {0, 0, 0, 0};
            double count = 0;
            for (std::int64_t y = j * picture.height / n; y < (j + 1) * picture.height / n; ++y) {
                for (std::int64_t x = i * picture.width / n; x < (i + 1) * picture.width / n; ++x) {
                    const std::uint8_t* p = &picture.rgba[std::size_t((y * picture.width + x) * 4)];
                    for (int c = 0; c < 3; ++c)
                        sum[c] += double(p[c]) * p[3];
                    sum[3] += p[3];
                    ++count;
                }
            }
            std::uint8_t* o = &out.rgba[std::size_t((j * n + i) * 4)];
            if (sum[3] > 0) {
                for (int c = 0; c < 3; ++c)
                    o[c] = std::uint8_t(std::floor(sum[c] / sum[3] + 0.5));
                o[3] = std::uint8_t(std::floor(sum[3] / count + 0.5));
            }
        }
    }
    return out;
}

// A picture with smooth colour, noise, and patches of every kind of alpha.
RgbaImage TestRgba(std::int32_t width, std::int32_t height, std::uint32_t seed)
{
    std::mt19937 random(seed);
    RgbaImage picture{width, height, {}};
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            picture.rgba.push_back(std::uint8_t(x * 255 / width));
            picture.rgba.push_back(std::uint8_t(random() % 256));
            picture.rgba.push_back(std::uint8_t(y * 255 / height));
            const std::uint8_t alpha = x < width / 4 ? 0 : x < width / 2 ? 255 : std::uint8_t(random() % 256);
            picture.rgba.push_back(alpha);
        }
    }
    return picture;
}

RgbaImage FromBitmap(const Bitmap& bitmap)
{
    RgbaImage picture{bitmap.width(), bitmap.height(), {}};
    for (std::int32_t y = 0; y < bitmap.height(); ++y) {
        for (std::int32_t x = 0; x < bitmap.width(); ++x) {
            const Rgb c = bitmap.pixel(x, y);
            picture.rgba.insert(picture.rgba.end(), {c.r, c.g, c.b, 255});
        }
    }
    return picture;
}

TEST(BoxFilter, MatchesThePlainModelOnOddSizes)
{
    struct Case {
        std::int32_t width, height;
        std::vector<std::int32_t> edges;
    };
    for (const Case& c : {Case{37, 23, {1, 5, 7, 23}}, Case{101, 97, {3, 16, 33, 97}}, Case{16, 300, {16}},
                          Case{29, 29, {29, 7}}}) {
        const RgbaImage picture = TestRgba(c.width, c.height, std::uint32_t(c.width));
        for (const std::int32_t edge : c.edges) {
            SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " to " + std::to_string(edge));
            Downscaler box(edge, Filter::Box, c.width, c.height);
            for (std::int32_t y = 0; y < c.height; ++y)
                box.take(y, &picture.rgba[std::size_t(y) * std::size_t(c.width) * 4], 4);
            EXPECT_EQ(std::move(box).result().rgba, BoxModel(picture, edge).rgba);
            // The same rows given as their running sums (as several sizes
            // share them; a picture at the image's own size takes its
            // pixels), with alpha and, as 3 channels, opaque.
            RgbaImage opaque = picture;
            std::vector<std::uint8_t> rgb;
            for (std::size_t i = 0; i < opaque.rgba.size(); i += 4) {
                opaque.rgba[i + 3] = 255;
                rgb.insert(rgb.end(), opaque.rgba.begin() + std::ptrdiff_t(i), opaque.rgba.begin() + std::ptrdiff_t(i + 3));
            }
            Downscaler fromSums(edge, Filter::Box, c.width, c.height), opaqueFromSums(edge, Filter::Box, c.width, c.height);
            RowSums sums;
            const auto feed = [&](Downscaler& sampler, std::int32_t y, const std::uint8_t* row, int channels) {
                if (!sampler.takesSums())
                    return sampler.take(y, row, channels);
                sums.take(row, c.width, channels);
                sampler.take(y, sums);
            };
            for (std::int32_t y = 0; y < c.height; ++y) {
                feed(fromSums, y, &picture.rgba[std::size_t(y) * std::size_t(c.width) * 4], 4);
                feed(opaqueFromSums, y, &rgb[std::size_t(y) * std::size_t(c.width) * 3], 3);
            }
            EXPECT_EQ(std::move(fromSums).result().rgba, BoxModel(picture, edge).rgba);
            EXPECT_EQ(std::move(opaqueFromSums).result().rgba, BoxModel(opaque, edge).rgba);
        }
    }
}

TEST(BoxFilter, RendersPngJpegAndBmpPicturesAsTheModelSays)
{
    TempDir dir;
    ScratchFolder scratch;
    const RgbaImage png = TestRgba(45, 39, 7);
    test::WriteBytes(dir / "logo.png", test::EncodePngRgba(png.width, png.height, png.rgba));
    const Bitmap bmp = test::TestPicture(61, 47, 3);
    test::WriteBytes(dir / "photo.bmp", test::EncodeBmp24(bmp));

    // The JPEG's model is made from its decode at a quarter, every row: the
    // box filter takes the smallest of libjpeg's scales whose 38 rows (of 149)
    // still give the 31 x 31 icon each of its rows.
    Bitmap jpeg;
    {
        JpegDecoder decoder(CorpusFile("jpeg/testorig.jpg"));
        decoder.scaleDown(4);
        jpeg = Bitmap(decoder.width(), decoder.height());
        std::vector<std::int32_t> rows(std::size_t(decoder.height()));
        for (std::size_t y = 0; y < rows.size(); ++y)
            rows[y] = std::int32_t(y);
        decoder.decode(rows, [&](std::int32_t y, const std::uint8_t* rgb) {
            std::copy(rgb, rgb + std::size_t(jpeg.width()) * 3, jpeg.rowData(y));
        });
    }
    struct Case {
        std::filesystem::path picture;
        RgbaImage model; // the picture's pixels
    };
    const Case cases[] = {{dir / "logo.png", png}, {dir / "photo.bmp", FromBitmap(bmp)},
                          {CorpusFile("jpeg/testorig.jpg"), FromBitmap(jpeg)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.picture.filename().string());
        const IconRequest choice = test::CommandRequest({7, 16, 31}, 4, Filter::Box);
        const std::vector<Icon> icons = test::RenderIcons(c.picture, choice, scratch);
        ASSERT_EQ(icons.size(), 3u);
        for (std::size_t k = 0; k < icons.size(); ++k)
            EXPECT_EQ(test::IconRgba(icons[k]).rgba, BoxModel(c.model, std::int32_t(choice.edges[k])).rgba) << choice.edges[k];
    }
}

TEST(PointFilter, TakesTheWindowsSamples)
{
    // A PNG: the pixel at the window's sampling position, alpha and all.
    TempDir dir;
    ScratchFolder scratch;
    const RgbaImage png = TestRgba(50, 41, 9);
    test::WriteBytes(dir / "logo.png", test::EncodePngRgba(png.width, png.height, png.rgba));
    const std::vector<Icon> icons = test::RenderIcons(dir / "logo.png", test::CommandRequest({13}, 4, Filter::Point), scratch);
    const RgbaImage got = test::IconRgba(icons.at(0));
    for (std::int64_t j = 0; j < 13; ++j)
        for (std::int64_t i = 0; i < 13; ++i)
            for (std::int64_t c = 0; c < 4; ++c)
                ASSERT_EQ(got.rgba[std::size_t((j * 13 + i) * 4 + c)],
                          png.rgba[std::size_t((((2 * j + 1) * 41 / 26) * 50 + (2 * i + 1) * 50 / 26) * 4 + c)]);

    // JPEG and BMP: the window's own icons, at several sizes in one pass.
    for (const char* picture : {"jpeg/testorig.jpg", "bmp/hopper.bmp", "jpeg/hopper.jpg"}) {
        const std::vector<Icon> set = test::RenderIcons(CorpusFile(picture), test::CommandRequest({1, 16, 32, 48}, 3, Filter::Point), scratch);
        for (const Icon& icon : set) {
            const auto edge = icon.color->width();
            RunIconRequest(CorpusFile(picture), dir / "window.ico", test::WindowRequest(edge, 3), scratch);
            EXPECT_EQ(test::IconRgba(icon).rgba, FromBitmap(ReadIco(test::ReadBytes(dir / "window.ico")).images.at(0).color).rgba) << picture << edge;
        }
    }
}

} // namespace
} // namespace bqw
