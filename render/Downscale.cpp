/*
 * Implements the samplers. SampleAxis turns a window into ascending sample lists, which a
 * Downscaler holds as columns_ and rows_. Rows then arrive through take(), as pixels or as
 * RowSums. Point rows are copied to their image row. Box rows add into sums_ for the one image row
 * in progress, which finishBoxRow turns into pixels when its cell's last picture row passes or
 * when result() runs. BoxDown feeds an in-memory image through a Downscaler.
 */
#include "render/Downscale.h"

#include "render/SamplingGrid.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

namespace bqw {
namespace {

// sRGB to linear light, per 8-bit value.
std::array<double, 256> DecodingTable()
{
    std::array<double, 256> table{};
    for (std::size_t v = 0; v < table.size(); ++v) {
        const double c = double(v) / 255.0;
        // The piecewise sRGB decoding curve on values scaled to 0..1: linear up to 0.04045, a 2.4
        // power above.
        table[v] = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    }
    return table;
}

const std::array<double, 256>& SrgbToLinear()
{
    static const std::array<double, 256> table = DecodingTable();
    return table;
}

std::uint8_t LinearToSrgb(double linear)
{
    // The inverse curve, then rounded to the nearest 8-bit value and clamped so out-of-range means
    // cannot wrap.
    const double c = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
    return std::uint8_t(std::clamp(std::floor(c * 255.0 + 0.5), 0.0, 255.0));
}

std::int32_t Count(Filter filter, const std::vector<std::int32_t>& axis)
{
    return std::int32_t(filter == Filter::Point ? axis.size() : axis.size() - 1);
}

} // namespace

std::vector<std::int32_t> SampleAxis(Filter filter, std::int64_t start, std::int64_t length, std::int64_t count,
                                     std::int64_t side, bool reversed)
{
    // start + length > side rejects windows past the far end; length < count would need more
    // samples than pixels.
    if (count < 1 || length < count || start < 0 || start + length > side)
        throw std::invalid_argument("SampleAxis: a rectangle outside the picture or smaller than the image");
    std::vector<std::int32_t> axis;
    if (filter == Filter::Point) {
        for (std::int64_t i = 0; i < count; ++i) {
            const std::int64_t p = start + SamplePosition(i, length, count);
            // Mirrored pixel indices: on a side of 10, pixel 2 becomes 7, and the list is reversed
            // below to stay ascending.
            axis.push_back(std::int32_t(reversed ? side - 1 - p : p));
        }
    } else {
        for (std::int64_t i = 0; i <= count; ++i) {
            const std::int64_t e = start + CellStart(i, length, count);
            // Edges lie between pixels, so they mirror as side - e: on a side of 10, edges 0, 5,
            // 10 become 10, 5, 0, reversed below to 0, 5, 10.
            axis.push_back(std::int32_t(reversed ? side - e : e));
        }
    }
    if (reversed)
        std::reverse(axis.begin(), axis.end());
    return axis;
}

Downscaler::Downscaler(std::int32_t edge, Filter filter, std::int32_t width, std::int32_t height)
    : Downscaler(filter, SampleAxis(filter, 0, width, edge, width, false), SampleAxis(filter, 0, height, edge, height, false))
{
}

Downscaler::Downscaler(Filter filter, std::vector<std::int32_t> columns, std::vector<std::int32_t> rows, bool linear)
    : filter_(filter), linear_(linear && filter == Filter::Box), columns_(std::move(columns)), rows_(std::move(rows))
{
    // An empty point axis, or a box axis of fewer than two edges, would leave no pixel.
    if (Count(filter, columns_) < 1 || Count(filter, rows_) < 1)
        throw std::invalid_argument("Downscaler: an image without pixels");
    image_.width = Count(filter, columns_);
    image_.height = Count(filter, rows_);
    // Zeroed, so a pixel nothing is written to stays transparent black.
    image_.rgba.assign(std::size_t(image_.width) * std::size_t(image_.height) * 4, 0);
    const auto ones = [](const std::vector<std::int32_t>& edges) {
        return std::adjacent_find(edges.begin(), edges.end(), [](std::int32_t a, std::int32_t b) { return b - a != 1; }) ==
               edges.end();
    };
    // unit_ holds only when every cell on both sides is one pixel wide, as when the picture
    // already has the image's size.
    unit_ = filter == Filter::Box && !linear_ && ones(columns_) && ones(rows_);
    // sums_ is only needed when cells are averaged; it covers one image row, four values per
    // column.
    if (filter == Filter::Box && !unit_) {
        sums_.assign(std::size_t(image_.width) * 4, 0);
        if (linear_)
            linearSums_.assign(std::size_t(image_.width) * 3, 0.0);
    }
}

bool Downscaler::wants(std::int32_t y) const
{
    // Box needs every row from the first edge up to, but not including, the last.
    if (filter_ == Filter::Box)
        return y >= rows_.front() && y < rows_.back();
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
    // The image row is the position of y among the sampled rows.
    std::uint8_t* out = image_.rgba.data() + std::size_t(found - rows_.begin()) * std::size_t(image_.width) * 4;
    for (const std::int32_t x : columns_) {
        const std::uint8_t* p = pixels + std::size_t(x) * std::size_t(channels);
        out[0] = p[0];
        out[1] = p[1];
        out[2] = p[2];
        out[3] = channels == 4 ? p[3] : 255;
        out += 4;
    }
}

void Downscaler::startBoxRow(std::int32_t y)
{
    // Walks past every image row whose cell ends at or before y, finishing each. wants() keeps y
    // below the last edge, so row_ + 1 stays inside rows_.
    while (y >= rows_[std::size_t(row_) + 1])
        finishBoxRow(); // rows with nothing taken stay as they are
}

void Downscaler::endBoxRow(std::int32_t y)
{
    // y + 1 equal to the cell's end edge means y was its last picture row, so rows given in order
    // finish each image row as soon as it is complete.
    if (y + 1 == rows_[std::size_t(row_) + 1])
        finishBoxRow();
}

void Downscaler::take(std::int32_t y, const RowSums& rowSums)
{
    if (!takesSums())
        throw std::invalid_argument("Downscaler: row sums are for box sampling");
    if (!wants(y))
        return;
    startBoxRow(y);
    const auto width = std::size_t(image_.width);
    const bool alpha = rowSums.channels() == 4;
    // One row with alpha clears opaque_ for the rest of the scaler.
    opaque_ = opaque_ && !alpha;
    std::uint64_t* sums = sums_.data();
    for (std::size_t i = 0; i < width; ++i, sums += 4) {
        // Each cell's sums are the difference of two prefix sums: a cell from column 3 to 7 takes
        // before(7) minus before(3).
        const std::uint64_t* from = rowSums.before(columns_[i]);
        const std::uint64_t* to = rowSums.before(columns_[i + 1]);
        sums[0] += to[0] - from[0];
        sums[1] += to[1] - from[1];
        sums[2] += to[2] - from[2];
        if (alpha)
            sums[3] += to[3] - from[3];
    }
    endBoxRow(y);
}

// Entry x holds the sums of pixels 0 to x - 1, so entry 0 is all zeros. In rows of 3 channels each
// pixel counts as alpha 1, so the fourth sum is the pixel count. For reds 10 then 20, the red sums
// are 0, 10, 30.
void RowSums::take(const std::uint8_t* pixels, std::int32_t width, int channels)
{
    if (channels != 3 && channels != 4)
        throw std::invalid_argument("RowSums: rows of 3 or 4 channels");
    channels_ = channels;
    sums_.resize(4 * (std::size_t(width) + 1));
    std::uint64_t r = 0, g = 0, b = 0, a = 0;
    std::uint64_t* out = sums_.data();
    out[0] = out[1] = out[2] = out[3] = 0;
    for (std::int32_t x = 0; x < width; ++x, pixels += channels) {
        const unsigned alpha = channels == 4 ? pixels[3] : 1;
        r += pixels[0] * alpha;
        g += pixels[1] * alpha;
        b += pixels[2] * alpha;
        a += alpha;
        out += 4;
        out[0] = r;
        out[1] = g;
        out[2] = b;
        out[3] = a;
    }
}

void Downscaler::takeBox(std::int32_t y, const std::uint8_t* pixels, int channels)
{
    if (!wants(y))
        return;
    // One pixel per cell: the pixel is its own mean and goes straight to image row y minus the
    // first edge. A clear pixel is skipped and stays at the image's initial zero.
    if (unit_) {
        const std::uint8_t* p = pixels + std::size_t(columns_.front()) * std::size_t(channels);
        std::uint8_t* out = image_.rgba.data() + std::size_t(y - rows_.front()) * std::size_t(image_.width) * 4;
        for (std::int32_t x = 0; x < image_.width; ++x, p += channels, out += 4) {
            const std::uint8_t alpha = channels == 4 ? p[3] : 255;
            if (alpha == 0)
                continue;
            std::copy_n(p, 3, out);
            out[3] = alpha;
        }
        return;
    }
    startBoxRow(y);
    const auto width = std::size_t(image_.width);
    std::uint64_t* sums = sums_.data();
    if (linear_) {
        // Linear sums always carry alpha (255 for rows of 3 channels), so the opaque shortcut in
        // finishBoxRow is off.
        opaque_ = false;
        const std::array<double, 256>& linear = SrgbToLinear();
        double* colour = linearSums_.data();
        for (std::size_t i = 0; i < width; ++i, sums += 4, colour += 3) {
            const std::uint8_t* p = pixels + std::size_t(columns_[i]) * std::size_t(channels);
            const std::uint8_t* end = pixels + std::size_t(columns_[i + 1]) * std::size_t(channels);
            for (; p != end; p += channels) {
                const unsigned alpha = channels == 4 ? p[3] : 255;
                for (int c = 0; c < 3; ++c)
                    colour[c] += linear[p[c]] * alpha;
                sums[3] += alpha;
            }
        }
    } else if (channels == 3) {
        // Opaque rows sum plain colour and leave sums[3] unused; finishBoxRow then counts each
        // pixel as alpha 255.
        for (std::size_t i = 0; i < width; ++i, sums += 4) {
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
        for (std::size_t i = 0; i < width; ++i, sums += 4) {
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
    endBoxRow(y);
}

void Downscaler::finishBoxRow()
{
    // Calls past the last image row do nothing, so result() may call this freely.
    if (row_ >= image_.height)
        return;
    const auto width = std::size_t(image_.width);
    const auto cellHeight = std::uint64_t(rows_[std::size_t(row_) + 1] - rows_[std::size_t(row_)]);
    std::uint8_t* out = image_.rgba.data() + std::size_t(row_) * width * 4;
    for (std::size_t i = 0; i < width; ++i, out += 4) {
        std::uint64_t* s = sums_.data() + 4 * i;
        const std::uint64_t count = std::uint64_t(columns_[i + 1] - columns_[i]) * cellHeight;
        // Opaque rows summed plain colour: the same as weights of 255 each.
        const std::uint64_t weight = opaque_ ? 255 : 1;
        const std::uint64_t alpha = opaque_ ? 255 * count : s[3];
        if (alpha == 0) {
            out[0] = out[1] = out[2] = out[3] = 0;
        } else {
            // (2ws + a) / (2a) rounds ws / a to the nearest value. An opaque 2 x 2 cell with reds
            // 10, 20, 30, 41 has s = 101 and a = 1020, giving 52530 / 2040 = 25, the rounded mean
            // of 25.25.
            for (std::size_t c = 0; c < 3; ++c)
                out[c] = linear_ ? LinearToSrgb(linearSums_[3 * i + c] / double(alpha))
                                 : std::uint8_t((2 * weight * s[c] + alpha) / (2 * alpha));
            // Mean alpha, rounded the same way; an opaque cell gives 255 x count / count = 255.
            out[3] = std::uint8_t((2 * alpha + count) / (2 * count));
        }
        s[0] = s[1] = s[2] = s[3] = 0;
        if (linear_)
            linearSums_[3 * i] = linearSums_[3 * i + 1] = linearSums_[3 * i + 2] = 0.0;
    }
    ++row_;
}

RgbaImage Downscaler::result() &&
{
    // Image rows that no picture row finished, such as the last when rows stop early, are finished
    // here.
    if (filter_ == Filter::Box && !unit_)
        while (row_ < image_.height)
            finishBoxRow();
    return std::move(image_);
}

RgbaImage BoxDown(const RgbaImage& image, std::int32_t width, std::int32_t height, bool linear)
{
    if (width == image.width && height == image.height)
        return image;
    Downscaler scaler(Filter::Box, SampleAxis(Filter::Box, 0, image.width, width, image.width, false),
                      SampleAxis(Filter::Box, 0, image.height, height, image.height, false), linear);
    const std::size_t rowBytes = std::size_t(image.width) * 4;
    for (std::int32_t y = 0; y < image.height; ++y)
        scaler.take(y, image.rgba.data() + std::size_t(y) * rowBytes, 4);
    return std::move(scaler).result();
}

} // namespace bqw
