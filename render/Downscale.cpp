#include "render/Downscale.h"

#include "render/SamplingGrid.h"

#include <algorithm>
#include <stdexcept>

namespace bqw {

Downscaler::Downscaler(std::int32_t edge, Filter filter, std::int32_t width, std::int32_t height)
    : edge_(edge), filter_(filter)
{
    if (edge < 1 || width < edge || height < edge)
        throw std::invalid_argument("Downscaler: picture smaller than the icon");
    image_.width = image_.height = edge;
    image_.rgba.assign(std::size_t(edge) * std::size_t(edge) * 4, 0);
    if (filter == Filter::Point) {
        for (std::int64_t i = 0; i < edge; ++i) {
            columns_.push_back(std::int32_t(SamplePosition(i, width, edge)));
            rows_.push_back(std::int32_t(SamplePosition(i, height, edge)));
        }
    } else {
        for (std::int64_t i = 0; i <= edge; ++i) {
            columns_.push_back(std::int32_t(CellStart(i, width, edge)));
            rows_.push_back(std::int32_t(CellStart(i, height, edge)));
        }
        sums_.assign(std::size_t(edge) * 4, 0);
    }
}

bool Downscaler::wants(std::int32_t y) const
{
    if (filter_ == Filter::Box)
        return y >= 0 && y < rows_.back();
    return std::binary_search(rows_.begin(), rows_.end(), y);
}

void Downscaler::take(std::int32_t y, const std::uint8_t* pixels, int channels)
{
    if (channels != 3 && channels != 4)
        throw std::invalid_argument("Downscaler: rows of 3 or 4 channels");
    if (filter_ == Filter::Box) {
        takeBox(y, pixels, channels);
        return;
    }
    const auto found = std::lower_bound(rows_.begin(), rows_.end(), y);
    if (found == rows_.end() || *found != y)
        return;
    std::uint8_t* out = image_.rgba.data() + std::size_t(found - rows_.begin()) * std::size_t(edge_) * 4;
    for (const std::int32_t x : columns_) {
        const std::uint8_t* p = pixels + std::size_t(x) * std::size_t(channels);
        out[0] = p[0];
        out[1] = p[1];
        out[2] = p[2];
        out[3] = channels == 4 ? p[3] : 255;
        out += 4;
    }
}

void Downscaler::takeBox(std::int32_t y, const std::uint8_t* pixels, int channels)
{
    if (!wants(y))
        return;
    while (y >= rows_[std::size_t(row_) + 1])
        finishBoxRow(); // rows with nothing taken stay as they are
    std::uint64_t* sums = sums_.data();
    if (channels == 3) {
        for (std::size_t i = 0; i < std::size_t(edge_); ++i, sums += 4) {
            std::uint64_t r = 0, g = 0, b = 0;
            const std::uint8_t* p = pixels + std::size_t(columns_[i]) * 3;
            const std::uint8_t* end = pixels + std::size_t(columns_[i + 1]) * 3;
            for (; p != end; p += 3) {
                r += p[0];
                g += p[1];
                b += p[2];
            }
            sums[0] += r;
            sums[1] += g;
            sums[2] += b;
        }
    } else {
        opaque_ = false;
        for (std::size_t i = 0; i < std::size_t(edge_); ++i, sums += 4) {
            std::uint64_t r = 0, g = 0, b = 0, a = 0;
            const std::uint8_t* p = pixels + std::size_t(columns_[i]) * 4;
            const std::uint8_t* end = pixels + std::size_t(columns_[i + 1]) * 4;
            for (; p != end; p += 4) {
                const unsigned alpha = p[3];
                r += p[0] * alpha;
                g += p[1] * alpha;
                b += p[2] * alpha;
                a += alpha;
            }
            sums[0] += r;
            sums[1] += g;
            sums[2] += b;
            sums[3] += a;
        }
    }
    if (y + 1 == rows_[std::size_t(row_) + 1])
        finishBoxRow();
}

void Downscaler::finishBoxRow()
{
    if (row_ >= edge_)
        return;
    const auto cellHeight = std::uint64_t(rows_[std::size_t(row_) + 1] - rows_[std::size_t(row_)]);
    std::uint8_t* out = image_.rgba.data() + std::size_t(row_) * std::size_t(edge_) * 4;
    for (std::size_t i = 0; i < std::size_t(edge_); ++i, out += 4) {
        std::uint64_t* s = sums_.data() + 4 * i;
        const std::uint64_t count = std::uint64_t(columns_[i + 1] - columns_[i]) * cellHeight;
        // Opaque rows summed plain colour: the same as weights of 255 each.
        const std::uint64_t weight = opaque_ ? 255 : 1;
        const std::uint64_t alpha = opaque_ ? 255 * count : s[3];
        if (alpha == 0) {
            out[0] = out[1] = out[2] = out[3] = 0;
        } else {
            for (int c = 0; c < 3; ++c)
                out[c] = std::uint8_t((2 * weight * s[c] + alpha) / (2 * alpha));
            out[3] = std::uint8_t((2 * alpha + count) / (2 * count));
        }
        s[0] = s[1] = s[2] = s[3] = 0;
    }
    ++row_;
}

RgbaImage Downscaler::result() &&
{
    if (filter_ == Filter::Box)
        while (row_ < edge_)
            finishBoxRow();
    return std::move(image_);
}

} // namespace bqw
