#include "render/Upscale.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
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

// The image's rows premultiplied (as doubles) and widened, each made when a
// new row first asks for it. A new row takes four rows that lie side by
// side, so four are kept, each in the slot of its index modulo 4: memory
// grows with the width, not with the image.
class WidenedRows {
public:
    WidenedRows(const RgbaImage& image, const std::vector<Taps>& across)
        : image_(image), across_(across), premultiplied_(std::size_t(image.width) * 4)
    {
        for (std::vector<double>& row : rows_)
            row.resize(across.size() * 4);
        made_.fill(SIZE_MAX);
    }

    const double* row(std::size_t y)
    {
        std::vector<double>& wide = rows_[y % 4];
        if (made_[y % 4] == y)
            return wide.data();
        const std::uint8_t* pixels = image_.rgba.data() + y * std::size_t(image_.width) * 4;
        for (std::size_t i = 0; i < std::size_t(image_.width); ++i) {
            const double a = pixels[i * 4 + 3];
            for (std::size_t c = 0; c < 3; ++c)
                premultiplied_[i * 4 + c] = pixels[i * 4 + c] * a / 255.0;
            premultiplied_[i * 4 + 3] = a;
        }
        std::fill(wide.begin(), wide.end(), 0.0);
        for (std::size_t x = 0; x < across_.size(); ++x)
            for (std::size_t k = 0; k < 4; ++k) {
                const double weight = across_[x].weight[k];
                if (weight == 0)
                    continue;
                const double* from = &premultiplied_[std::size_t(across_[x].index[k]) * 4];
                for (std::size_t c = 0; c < 4; ++c)
                    wide[x * 4 + c] += weight * from[c];
            }
        made_[y % 4] = y;
        return wide.data();
    }

private:
    const RgbaImage& image_;
    const std::vector<Taps>& across_;
    std::vector<double> premultiplied_;
    std::array<std::vector<double>, 4> rows_;
    std::array<std::size_t, 4> made_{};
};

} // namespace

RgbaImage ScaleUp(const RgbaImage& image, std::int32_t width, std::int32_t height)
{
    if (image.width < 1 || image.height < 1 || width < image.width || height < image.height)
        throw std::invalid_argument("ScaleUp: an empty image, or a size smaller than the image");
    const std::vector<Taps> across = TapsOf(image.width, width);
    const std::vector<Taps> down = TapsOf(image.height, height);
    WidenedRows wide(image, across);
    RgbaImage out{width, height, std::vector<std::uint8_t>(std::size_t(width) * std::size_t(height) * 4)};
    for (std::size_t y = 0; y < std::size_t(height); ++y) {
        std::array<const double*, 4> from{};
        for (std::size_t k = 0; k < 4; ++k)
            if (down[y].weight[k] != 0)
                from[k] = wide.row(std::size_t(down[y].index[k]));
        for (std::size_t x = 0; x < std::size_t(width); ++x) {
            std::array<double, 4> sum{};
            for (std::size_t k = 0; k < 4; ++k) {
                const double weight = down[y].weight[k];
                if (weight == 0)
                    continue;
                for (std::size_t c = 0; c < 4; ++c)
                    sum[c] += weight * from[k][x * 4 + c];
            }
            std::uint8_t* pixel = &out.rgba[(y * std::size_t(width) + x) * 4];
            pixel[3] = ToByte(sum[3]);
            if (pixel[3] == 0)
                continue; // transparent black
            const double alpha = std::min(sum[3], 255.0);
            for (std::size_t c = 0; c < 3; ++c)
                pixel[c] = ToByte(sum[c] * 255.0 / alpha);
        }
    }
    return out;
}

} // namespace bqw
