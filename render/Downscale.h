// Downscaling a picture, or a rectangle of it, to a small image as its rows
// go by, top row first, with one of two filters:
//
// - Point: each image pixel takes the one picture pixel that the window's
//   sampling takes (SamplePosition); only those rows are needed.
// - Box: each image pixel is the mean of the picture pixels of its cell
//   (CellStart edges), colour weighted by alpha: the mean of premultiplied
//   colour divided by the mean alpha, both rounded to the nearest value. A
//   cell whose alpha is all 0 is transparent black. Every row of the
//   rectangle is needed, but only the sums of one image row are kept: memory
//   grows with the image, not with the picture. In linear light the colour
//   is decoded from sRGB before it is weighted and summed, and the mean
//   encoded again.
//
// Width and height are scaled independently. The samples of each side are
// given in the picture's stored coordinates (SampleAxis), so that a side
// may be taken in reverse, as an oriented picture's is: the image is then
// made in the stored order, reversed as the axis is.
#pragma once

#include "graphics/RgbaImage.h"

#include <cstdint>
#include <span>
#include <vector>

namespace bqw {

enum class Filter { Point, Box };

// The samples along one side of side pixels for count image pixels, taken
// from the length pixels from start on (start + length <= side, length >=
// count >= 1): point, the count positions; box, the count + 1 cell edges.
// Reversed, the side is counted from its far end (pixel p is side - 1 - p);
// either way the list is ascending.
std::vector<std::int32_t> SampleAxis(Filter filter, std::int64_t start, std::int64_t length, std::int64_t count,
                                     std::int64_t side, bool reversed);

// The running sums of one picture row, from which every box sampler of the
// row takes its cells' sums at once: each pixel is added once, not once per
// sampler. Of rows of 4 channels the sums of r x a, g x a, b x a and a; of 3,
// of r, g and b.
class RowSums {
public:
    // The row of width pixels of channels (3 or 4) each.
    void take(const std::uint8_t* pixels, std::int32_t width, int channels);
    int channels() const { return channels_; }
    // The four sums over the pixels left of x (0 to width).
    const std::uint64_t* before(std::int32_t x) const { return sums_.data() + 4 * std::size_t(x); }

private:
    std::vector<std::uint64_t> sums_;
    int channels_ = 0;
};

class Downscaler {
public:
    // The whole picture to edge x edge. The picture must be at least edge
    // pixels wide and high, edge at least 1.
    Downscaler(std::int32_t edge, Filter filter, std::int32_t width, std::int32_t height);
    // The samples of each side as SampleAxis gives them.
    Downscaler(Filter filter, std::vector<std::int32_t> columns, std::vector<std::int32_t> rows, bool linear = false);

    // Whether take() needs picture row y.
    bool wants(std::int32_t y) const;

    // Picture row y, rows in ascending order: width pixels of r, g, b
    // (channels 3, opaque) or r, g, b, a (channels 4). Rows not wanted are
    // passed over.
    void take(std::int32_t y, const std::uint8_t* pixels, int channels);
    // Whether the sampler can take a row as its RowSums: box, not in linear
    // light (whose sums are of doubles), not at the picture's own size (whose
    // pixels go straight through).
    bool takesSums() const { return filter_ == Filter::Box && !linear_ && !unit_; }
    // Picture row y as take() does, given as the sums of its pixels.
    void take(std::int32_t y, const RowSums& sums);

    // The image, once every wanted row has been taken.
    RgbaImage result() &&;

private:
    void takeBox(std::int32_t y, const std::uint8_t* pixels, int channels);
    // Before a box row is summed: the image rows ended before y finished.
    void startBoxRow(std::int32_t y);
    // After: the image row finished when y was its last.
    void endBoxRow(std::int32_t y);
    void finishBoxRow();

    Filter filter_;
    bool linear_ = false;
    std::vector<std::int32_t> columns_; // point: the sampled columns; box: the N + 1 cell edges
    std::vector<std::int32_t> rows_;    // the same for rows
    RgbaImage image_;
    // Box: the image row being summed, and per image column the sums of
    // r x a, g x a, b x a and a (for opaque rows: of r, g, b, and the count);
    // in linear light, of the decoded colour x a, and a.
    std::int32_t row_ = 0;
    bool opaque_ = true;
    // Box cells of one pixel each (a picture at the image's own size, not in
    // linear light): each pixel is its own mean, a clear one transparent
    // black, written as its row comes.
    bool unit_ = false;
    std::vector<std::uint64_t> sums_;
    std::vector<double> linearSums_;
};

// The whole image box-filtered to width x height (each at least 1 and at
// most the image's own), as a Downscaler of its rows gives it; the image
// itself at its own size.
RgbaImage BoxDown(const RgbaImage& image, std::int32_t width, std::int32_t height, bool linear = false);

} // namespace bqw
