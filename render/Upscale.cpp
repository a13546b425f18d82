#include "render/Upscale.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

namespace bqw {
namespace {

// Catmull-Rom's weight of a tap at distance t (the cubic with a = -0.5).
double Cubic(double t)
{
    t = std::abs(t);
    if (t < 1)
        return (1.5 * t - 2.5) * t * t + 1;
    if (t < 2)
        return ((-0.5 * t + 2.5) * t - 4) * t + 2;
    return 0;
}

// The 4 taps of each output position along a side of from pixels made to
// reach to pixels: pixel centres aligned, edges repeated.
struct Taps {
    std::array<std::int32_t, 4> index{};
    std::array<double, 4> weight{};
};

std::vector<Taps> TapsOf(std::int32_t from, std::int32_t to)
{
    std::vector<Taps> taps(static_cast<std::size_t>(to));
    for (std::int32_t i = 0; i < to; ++i) {
        Taps& t = taps[std::size_t(i)];
        if (from == to) {
            t.index = {i, i, i, i};
            t.weight = {0, 1, 0, 0};
            continue;
        }
        const double centre = (i + 0.5) * from / to - 0.5;
        const double base = std::floor(centre);
        for (std::size_t k = 0; k < 4; ++k) {
            const double p = base - 1 + double(k);
            t.index[k] = std::int32_t(std::clamp(p, 0.0, double(from - 1)));
            t.weight[k] = Cubic(centre - p);
        }
    }
    return taps;
}

std::uint8_t ToByte(double v)
{
    return std::uint8_t(std::clamp(std::floor(v + 0.5), 0.0, 255.0));
}

} // namespace

RgbaImage ScaleUp(const RgbaImage& image, std::int32_t width, std::int32_t height)
{
    if (image.width < 1 || image.height < 1 || width < image.width || height < image.height)
        throw std::invalid_argument("ScaleUp: an empty image, or a size smaller than the image");
    const auto w = std::size_t(image.width);
    const auto h = std::size_t(image.height);
    // Premultiplied, as doubles: the image is at most an icon's size.
    std::vector<double> premultiplied(w * h * 4);
    for (std::size_t i = 0; i < w * h; ++i) {
        const double a = image.rgba[i * 4 + 3];
        for (std::size_t c = 0; c < 3; ++c)
            premultiplied[i * 4 + c] = image.rgba[i * 4 + c] * a / 255.0;
        premultiplied[i * 4 + 3] = a;
    }
    const std::vector<Taps> across = TapsOf(image.width, width);
    const std::vector<Taps> down = TapsOf(image.height, height);
    // Widened first, each row; then each new row from four widened ones.
    std::vector<double> wide(std::size_t(width) * h * 4);
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < std::size_t(width); ++x)
            for (std::size_t k = 0; k < 4; ++k) {
                const double weight = across[x].weight[k];
                if (weight == 0)
                    continue;
                const double* from = &premultiplied[(y * w + std::size_t(across[x].index[k])) * 4];
                double* to = &wide[(y * std::size_t(width) + x) * 4];
                for (std::size_t c = 0; c < 4; ++c)
                    to[c] += weight * from[c];
            }
    RgbaImage out{width, height, std::vector<std::uint8_t>(std::size_t(width) * std::size_t(height) * 4)};
    for (std::size_t y = 0; y < std::size_t(height); ++y)
        for (std::size_t x = 0; x < std::size_t(width); ++x) {
            std::array<double, 4> sum{};
            for (std::size_t k = 0; k < 4; ++k) {
                const double weight = down[y].weight[k];
                if (weight == 0)
                    continue;
                const double* from = &wide[(std::size_t(down[y].index[k]) * std::size_t(width) + x) * 4];
                for (std::size_t c = 0; c < 4; ++c)
                    sum[c] += weight * from[c];
            }
            std::uint8_t* pixel = &out.rgba[(y * std::size_t(width) + x) * 4];
            pixel[3] = ToByte(sum[3]);
            if (pixel[3] == 0)
                continue; // transparent black
            const double alpha = std::min(sum[3], 255.0);
            for (std::size_t c = 0; c < 3; ++c)
                pixel[c] = ToByte(sum[c] * 255.0 / alpha);
        }
    return out;
}

} // namespace bqw
