// Fitting a picture that is not square: contain and cover against a plain
// model of the rectangle they give (point and box filter, wide and tall
// pictures, SVG too), contain's margin transparent or the background colour,
// squeeze as the command's default, and the options' usage errors.
#include "CliSupport.h"
#include "TestSupport.h"

#include "icons/IcoReader.h"
#include "render/IconRequest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace bqw {
namespace {

using test::Quote;
using test::TempDir;

RgbaImage Noise(std::int32_t width, std::int32_t height)
{
    std::mt19937 random(std::uint32_t(width * 1000 + height));
    RgbaImage picture{width, height, {}};
    for (std::int32_t i = 0; i < width * height; ++i)
        picture.rgba.insert(picture.rgba.end(), {std::uint8_t(random()), std::uint8_t(random()), std::uint8_t(random()), 255});
    return picture;
}

// The model: the icon pixels inside the rectangle (rx, ry, rw, rh) of the
// icon come from the picture's rectangle (sx, sy, sw, sh), each the pixel at
// the middle of its cell (point) or the rounded mean of the cell (box); the
// pixels outside are the margin.
struct Rect {
    std::int64_t x, y, width, height;
};
RgbaImage Model(const RgbaImage& picture, std::int32_t edge, Rect source, Rect target, Filter filter,
                std::array<std::uint8_t, 4> margin)
{
    RgbaImage out{edge, edge, {}};
    for (std::int64_t j = 0; j < edge; ++j) {
        for (std::int64_t i = 0; i < edge; ++i) {
            const std::int64_t u = i - target.x, v = j - target.y;
            if (u < 0 || v < 0 || u >= target.width || v >= target.height) {
                out.rgba.insert(out.rgba.end(), margin.begin(), margin.end());
                continue;
            }
            auto pixel = [&](std::int64_t x, std::int64_t y) { return &picture.rgba[std::size_t((y * picture.width + x) * 4)]; };
            if (filter == Filter::Point) {
                const std::uint8_t* p = pixel(source.x + (2 * u + 1) * source.width / (2 * target.width),
                                              source.y + (2 * v + 1) * source.height / (2 * target.height));
                out.rgba.insert(out.rgba.end(), p, p + 4);
                continue;
            }
            double sum[3] = {0, 0, 0};
            double count = 0;
            for (std::int64_t y = source.y + v * source.height / target.height; y < source.y + (v + 1) * source.height / target.height; ++y)
                for (std::int64_t x = source.x + u * source.width / target.width; x < source.x + (u + 1) * source.width / target.width; ++x) {
                    for (int c = 0; c < 3; ++c)
                        sum[c] += pixel(x, y)[c];
                    ++count;
                }
            for (int c = 0; c < 3; ++c)
                out.rgba.push_back(std::uint8_t(std::floor(sum[c] / count + 0.5)));
            out.rgba.push_back(255);
        }
    }
    return out;
}

TEST(Fit, ContainAndCoverGiveTheModelsRectangle)
{
    TempDir dir;
    ScratchFolder scratch;
    struct Case {
        std::int32_t width, height, edge;
        Fit fit;
        Rect source, target;
    };
    // 3:2 and 2:3 at 16 (shorter side 10.67: 11, centred at 2) and at 7 (4.67: 5, at 1).
    const Case cases[] = {
        {60, 40, 16, Fit::Contain, {0, 0, 60, 40}, {0, 2, 16, 11}},
        {40, 60, 16, Fit::Contain, {0, 0, 40, 60}, {2, 0, 11, 16}},
        {60, 40, 7, Fit::Contain, {0, 0, 60, 40}, {0, 1, 7, 5}},
        {60, 40, 16, Fit::Cover, {10, 0, 40, 40}, {0, 0, 16, 16}},
        {40, 60, 16, Fit::Cover, {0, 10, 40, 40}, {0, 0, 16, 16}},
        {61, 40, 40, Fit::Cover, {10, 0, 40, 40}, {0, 0, 40, 40}},
        {60, 40, 16, Fit::Squeeze, {0, 0, 60, 40}, {0, 0, 16, 16}},
    };
    for (const Case& c : cases) {
        const RgbaImage picture = Noise(c.width, c.height);
        test::WriteBytes(dir / "p.png", test::EncodePngRgba(c.width, c.height, picture.rgba));
        for (const Filter filter : {Filter::Point, Filter::Box}) {
            SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " at " + std::to_string(c.edge) +
                         ", fit " + std::to_string(int(c.fit)) + ", filter " + std::to_string(int(filter)));
            IconRequest request = test::CommandRequest({c.edge}, 4, filter);
            request.fit = c.fit;
            const RgbaImage transparent = test::IconRgba(test::RenderIcons(dir / "p.png", request, scratch).at(0));
            EXPECT_EQ(transparent.rgba, Model(picture, c.edge, c.source, c.target, filter, {0, 0, 0, 0}).rgba);
            if (c.fit != Fit::Contain)
                continue;
            request.background = Rgb{10, 200, 30};
            const RgbaImage coloured = test::IconRgba(test::RenderIcons(dir / "p.png", request, scratch).at(0));
            EXPECT_EQ(coloured.rgba, Model(picture, c.edge, c.source, c.target, filter, {10, 200, 30, 255}).rgba);
        }
    }
}

TEST(Fit, TooSmallAPartOfThePictureIsAnInvalidSize)
{
    TempDir dir;
    ScratchFolder scratch;
    const RgbaImage picture = Noise(60, 20);
    test::WriteBytes(dir / "p.png", test::EncodePngRgba(60, 20, picture.rgba));
    // Contain at 48 needs 48 x 16 of the picture; cover at 32 a 32-pixel square.
    struct Case {
        Fit fit;
        std::int64_t edge;
        bool made;
    };
    for (const Case& c : {Case{Fit::Contain, 48, true}, Case{Fit::Contain, 61, false}, Case{Fit::Cover, 20, true},
                          Case{Fit::Cover, 21, false}, Case{Fit::Squeeze, 21, false}}) {
        IconRequest request = test::CommandRequest({c.edge}, 4, Filter::Box);
        request.fit = c.fit;
        EXPECT_EQ(SampleIcons(dir / "p.png", request).images.at(0).has_value(), c.made) << int(c.fit) << " " << c.edge;
    }
}

TEST(Fit, DrawingsAreFittedFromTheVector)
{
    TempDir dir;
    // A 3:2 drawing, opaque all over, with a 3-unit black band at its left edge.
    test::WriteText(dir / "wide.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="30" height="20">)"
                                      R"(<rect width="30" height="20" fill="#fff"/><rect width="3" height="20" fill="#000"/></svg>)");
    std::string output;
    for (const char* fit : {"contain", "cover"}) {
        SCOPED_TRACE(fit);
        ASSERT_EQ(test::RunCli(std::string("--size 16 --depth 32 --fit ") + fit + " " + Quote(dir / "wide.svg") + " " + Quote(dir / "f.ico"), &output), 0)
            << output;
        const IcoImage image = ReadIco(test::ReadBytes(dir / "f.ico")).images.at(0);
        for (std::int32_t y = 0; y < 16; ++y) {
            // contain: rows 2 to 12 hold the drawing (16 x 11 at y 2); cover: every row.
            const bool drawn = std::string(fit) == "cover" || (y >= 2 && y < 13);
            EXPECT_EQ(image.alpha.at(std::size_t(y * 16)), drawn ? 255 : 0) << y;
            EXPECT_EQ(image.alpha.at(std::size_t(y * 16 + 15)), drawn ? 255 : 0) << y;
            // The band is 1.6 icon pixels wide in contain; cover cuts 5 units off each side, and it with them.
            if (drawn) {
                EXPECT_EQ(image.color.pixel(0, y), std::string(fit) == "cover" ? (Rgb{255, 255, 255}) : kBlack) << y;
            }
        }
    }
    ASSERT_EQ(test::RunCli("--size 16 --fit contain --background '#FF8000' " + Quote(dir / "wide.svg") + " " + Quote(dir / "b.ico"), &output), 0);
    const IcoImage image = ReadIco(test::ReadBytes(dir / "b.ico")).images.at(0);
    EXPECT_EQ(image.color.pixel(8, 0), (Rgb{255, 128, 0}));
    EXPECT_FALSE(image.mask.bit(8, 0));
}

TEST(Fit, SqueezeIsTheDefaultAndTheOptionsAreChecked)
{
    TempDir dir;
    const std::string picture = Quote(test::CorpusFile("jpeg/testorig.jpg"));
    ASSERT_EQ(test::RunCli("--size 32 " + picture + " " + Quote(dir / "default.ico")), 0);
    ASSERT_EQ(test::RunCli("--size 32 --fit=squeeze " + picture + " " + Quote(dir / "squeeze.ico")), 0);
    EXPECT_EQ(test::ReadBytes(dir / "default.ico"), test::ReadBytes(dir / "squeeze.ico"));
    struct Case {
        const char* arguments;
        const char* problem;
    };
    for (const Case& c : {Case{"--fit stretch a b", "--fit takes squeeze, contain or cover, not 'stretch'"},
                          Case{"--fit contain --background red a b", "--background takes a colour as #rrggbb or #rgb, not 'red'"},
                          Case{"--fit contain --background '#12345g' a b", "--background takes a colour as #rrggbb or #rgb, not '#12345g'"},
                          Case{"--background '#123456' a b", "--background colours the margin of --fit contain, and only there"},
                          Case{"--fit cover --background '#123456' a b", "--background colours the margin of --fit contain, and only there"}}) {
        std::string output;
        EXPECT_EQ(test::RunCli(c.arguments, &output), 2) << c.arguments;
        EXPECT_EQ(output.rfind(std::string("brightquillwerk-cli: ") + c.problem + "\nusage: ", 0), 0u) << output;
    }
}

} // namespace
} // namespace bqw
