// PNG's row filters: each row of the image data goes behind a byte that names
// the filter its bytes went through (none, sub, up, average, Paeth), which
// makes the bytes of smooth pictures small numbers that deflate packs well.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace bqw {

enum class PngFilterChoice {
    None,   // every row unfiltered: palettes and bit depths below 8
    PerRow, // a row of a flat drawing (2 pixels in 3 the same as their left
            // neighbour) unfiltered; any other the filter whose bytes have
            // the least entropy (their histogram's; the first of equals).
            // On the set's photos and logos that packs 0.5 to 4 % smaller
            // than the smallest sum of absolute values that libpng and
            // Pillow use, at a few ms more for 512 x 512 pixels.
};

// The image data ready for deflate, and how many of its rows are busy: left
// with more than 2 bits of entropy a byte by their best filter (a photo's or
// a detailed drawing's, where deflate finds few long matches however deep it
// searches). PerRow counts them; None counts none.
struct FilteredRows {
    std::vector<std::uint8_t> data;
    std::size_t busyRows = 0;
};

// Row y of a picture, of rowBytes: its own bytes, or written into room (of
// rowBytes) and room returned. The row asked for before stays where it was
// given while the next one is made: each is made in the other room.
using PngRowSource = std::function<const std::uint8_t*(std::size_t y, std::uint8_t* room)>;

// The height rows of rowBytes each, pixels pixelBytes apart, filtered.
FilteredRows FilterPngRows(std::size_t height, std::size_t rowBytes, std::size_t pixelBytes, PngFilterChoice choice,
                           const PngRowSource& source);

} // namespace bqw
