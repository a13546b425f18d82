// Scaling small images up smoothly: what any smooth filter must keep, checked
// on small fixtures rather than against the filter's own arithmetic.
#include "render/Upscale.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace bqw {
namespace {

RgbaImage Filled(std::int32_t w, std::int32_t h, std::array<std::uint8_t, 4> pixel)
{
    RgbaImage image{w, h, {}};
    for (std::int32_t i = 0; i < w * h; ++i)
        image.rgba.insert(image.rgba.end(), pixel.begin(), pixel.end());
    return image;
}

const std::uint8_t* At(const RgbaImage& image, std::int32_t x, std::int32_t y)
{
    return &image.rgba[(std::size_t(y) * std::size_t(image.width) + std::size_t(x)) * 4];
}

TEST(Upscale, AFlatImageStaysFlatAndTheSameSizeIsACopy)
{
    const struct {
        std::int32_t w, h, toW, toH;
    } cases[] = {{1, 1, 512, 512}, {3, 2, 7, 9}, {40, 20, 512, 20}, {5, 5, 5, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " to " + std::to_string(c.toW) + "x" +
                     std::to_string(c.toH));
        EXPECT_EQ(ScaleUp(Filled(c.w, c.h, {40, 120, 200, 255}), c.toW, c.toH), Filled(c.toW, c.toH, {40, 120, 200, 255}));
        EXPECT_EQ(ScaleUp(Filled(c.w, c.h, {0, 0, 0, 0}), c.toW, c.toH), Filled(c.toW, c.toH, {0, 0, 0, 0}));
    }
    RgbaImage varied{3, 2, {1, 2, 3, 4, 50, 60, 70, 80, 200, 100, 0, 255, 9, 9, 9, 9, 255, 255, 255, 255, 0, 0, 0, 0}};
    RgbaImage copy = ScaleUp(varied, 3, 2);
    // Colour under very low alpha may move by the premultiplication's rounding.
    EXPECT_EQ(copy.rgba[3], 4);
    for (std::size_t i = 4; i < varied.rgba.size(); ++i)
        if (i % 4 == 3 || varied.rgba[i - i % 4 + 3] >= 80) {
            EXPECT_EQ(copy.rgba[i], varied.rgba[i]) << i;
        }
}

TEST(Upscale, TransparentNeighboursLendNoColourAndARampStaysInOrder)
{
    // Opaque red beside transparent blue: every pixel with colour is red.
    RgbaImage pair{2, 1, {255, 0, 0, 255, 0, 0, 255, 0}};
    const RgbaImage wide = ScaleUp(pair, 16, 1);
    for (std::int32_t x = 0; x < 16; ++x) {
        const std::uint8_t* p = At(wide, x, 0);
        if (p[3] > 0) {
            EXPECT_EQ(p[0], 255) << x;
            EXPECT_EQ(p[2], 0) << x;
        }
    }
    EXPECT_EQ(At(wide, 0, 0)[3], 255);
    EXPECT_EQ(At(wide, 15, 0)[3], 0);

    // A ramp widened never turns back (beyond the cubic's small overshoot at its ends).
    RgbaImage ramp{8, 1, {}};
    for (int x = 0; x < 8; ++x)
        ramp.rgba.insert(ramp.rgba.end(), {std::uint8_t(x * 32), 0, 0, 255});
    const RgbaImage up = ScaleUp(ramp, 64, 3);
    for (std::int32_t y = 0; y < 3; ++y)
        for (std::int32_t x = 1; x < 64; ++x)
            EXPECT_GE(At(up, x, y)[0], At(up, x - 1, y)[0]) << x;
    EXPECT_EQ(At(up, 0, 0)[0], 0);
    EXPECT_NEAR(At(up, 63, 0)[0], 224, 4);
}

TEST(Upscale, ASmallerSizeOrAnEmptyImageIsRefused)
{
    EXPECT_THROW(ScaleUp(Filled(4, 4, {1, 1, 1, 1}), 3, 8), std::invalid_argument);
    EXPECT_THROW(ScaleUp(RgbaImage{}, 8, 8), std::invalid_argument);
}

} // namespace
} // namespace bqw
