// The maskable icon's picture: every visible pixel inside the safe circle
// (40 % of the width in radius), and the picture as large as the circle
// allows, for logos of several shapes and for a photo.
#include "render/MaskFit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

namespace bqw {
namespace {

constexpr std::int32_t kEdge = 512;
constexpr Rgb kWhite{255, 255, 255};

// A 512 x 512 picture whose pixel (x, y) is paint's colour, or transparent.
RgbaImage Picture(const std::function<std::optional<Rgb>(double x, double y)>& paint)
{
    RgbaImage image{kEdge, kEdge, std::vector<std::uint8_t>(std::size_t(kEdge) * kEdge * 4, 0)};
    for (std::int32_t y = 0; y < kEdge; ++y)
        for (std::int32_t x = 0; x < kEdge; ++x)
            if (const auto colour = paint(x + 0.5, y + 0.5)) {
                std::uint8_t* p = image.rgba.data() + (std::size_t(y) * kEdge + std::size_t(x)) * 4;
                p[0] = colour->r, p[1] = colour->g, p[2] = colour->b, p[3] = 255;
            }
    return image;
}

// The farthest reach of the pixels that differ from white by more than a
// faint shade, measured to each pixel's farthest corner from the centre.
double Reach(const RgbaImage& icon)
{
    double farthest = 0;
    for (std::int32_t y = 0; y < icon.height; ++y)
        for (std::int32_t x = 0; x < icon.width; ++x) {
            const std::uint8_t* p = icon.rgba.data() + (std::size_t(y) * std::size_t(icon.width) + std::size_t(x)) * 4;
            EXPECT_EQ(p[3], 255) << "a maskable icon is opaque";
            if (std::max({255 - p[0], 255 - p[1], 255 - p[2]}) <= 8)
                continue;
            const double dx = std::max(std::abs(x - icon.width / 2.0), std::abs(x + 1 - icon.width / 2.0));
            const double dy = std::max(std::abs(y - icon.height / 2.0), std::abs(y + 1 - icon.height / 2.0));
            farthest = std::max(farthest, std::hypot(dx, dy));
        }
    return farthest;
}

TEST(MaskFit, EveryVisiblePixelLiesInsideTheSafeCircleAndTheContentReachesIt)
{
    std::mt19937 noise(7);
    const Rgb blue{20, 60, 200};
    struct Case {
        const char* shape;
        RgbaImage picture;
    };
    const Case cases[] = {
        {"a square logo with rounded corners", Picture([&](double x, double y) -> std::optional<Rgb> {
             const double cx = std::clamp(x, 60.0, 452.0), cy = std::clamp(y, 60.0, 452.0);
             return std::hypot(x - cx, y - cy) <= 60 ? std::optional(blue) : std::nullopt;
         })},
        {"a round logo", Picture([&](double x, double y) -> std::optional<Rgb> {
             return std::hypot(x - 256, y - 256) <= 256 ? std::optional(blue) : std::nullopt;
         })},
        {"a wide logo, fitted with a margin above and below", Picture([&](double, double y) -> std::optional<Rgb> {
             return y >= 160 && y < 352 ? std::optional(blue) : std::nullopt;
         })},
        {"a photo", Picture([&](double, double) -> std::optional<Rgb> {
             return Rgb{std::uint8_t(noise() % 200), std::uint8_t(noise() % 200), std::uint8_t(noise() % 200)};
         })},
        {"a logo on a white square of its own", Picture([&](double x, double y) -> std::optional<Rgb> {
             return std::hypot(x - 256, y - 256) <= 200 ? blue : kWhite;
         })},
    };
    const double safe = 0.4 * kEdge;
    for (const Case& c : cases) {
        const RgbaImage icon = MaskableIcon(c.picture, kEdge, kWhite);
        ASSERT_EQ(icon.width, kEdge) << c.shape;
        ASSERT_EQ(icon.height, kEdge) << c.shape;
        const double reach = Reach(icon);
        EXPECT_LE(reach, safe) << c.shape;
        EXPECT_GT(reach, 0.9 * safe) << c.shape;
    }
}

TEST(MaskFit, APictureWithNothingVisibleIsTheBackgroundAlone)
{
    const RgbaImage icon = MaskableIcon(Picture([](double, double) { return std::optional(kWhite); }), kEdge, kWhite);
    EXPECT_EQ(Reach(icon), 0);
}

} // namespace
} // namespace bqw
