// Downscaling a picture to an N x N image as its rows go by, top row first,
// with one of two filters:
//
// - Point: each icon pixel takes the one picture pixel that the window's
//   sampling takes (SamplePosition); only those rows are needed.
// - Box: each icon pixel is the mean of the picture pixels of its cell
//   (CellStart edges), colour weighted by alpha: the mean of premultiplied
//   colour divided by the mean alpha, both rounded to the nearest value. A
//   cell whose alpha is all 0 is transparent black. Every row is needed, but
//   only the sums of one icon row are kept: memory grows with N, not with the
//   picture.
//
// Width and height are scaled independently.
#pragma once

#include "graphics/RgbaImage.h"

#include <cstdint>
#include <span>
#include <vector>

namespace bqw {

enum class Filter { Point, Box };

class Downscaler {
public:
    // The picture must be at least edge pixels wide and high, edge at least 1.
    Downscaler(std::int32_t edge, Filter filter, std::int32_t width, std::int32_t height);

    // Whether take() needs picture row y.
    bool wants(std::int32_t y) const;

    // Picture row y, rows in ascending order: width pixels of r, g, b
    // (channels 3, opaque) or r, g, b, a (channels 4). Rows not wanted are
    // passed over.
    void take(std::int32_t y, const std::uint8_t* pixels, int channels);

    // The image, once every wanted row has been taken.
    RgbaImage result() &&;

private:
    void takeBox(std::int32_t y, const std::uint8_t* pixels, int channels);
    void finishBoxRow();

    std::int32_t edge_;
    Filter filter_;
    std::vector<std::int32_t> columns_; // point: the sampled columns; box: the N + 1 cell edges
    std::vector<std::int32_t> rows_;    // the same for rows
    RgbaImage image_;
    // Box: the icon row being summed, and per icon column the sums of
    // r x a, g x a, b x a and a (for opaque rows: of r, g, b, and the count).
    std::int32_t row_ = 0;
    bool opaque_ = true;
    std::vector<std::uint64_t> sums_;
};

} // namespace bqw
