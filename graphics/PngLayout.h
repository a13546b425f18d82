// How a PNG file stores a picture's pixels, decided from the pixels alone
// before anything is compressed: the colour type, the bit depth, the PLTE
// and tRNS chunks' contents and the rows in that layout.
//
// The smallest layout is the first that holds the pixels of these:
// - a palette, when there are at most 256 colours (r, g, b, a) and enough
//   pixels to pay for it (at most 16 for grey or soft alpha), the
//   translucent entries first so that tRNS stops after them, at 1, 2, 4 or
//   8 bits an index;
// - grey (every pixel has r = g = b) or RGB, with an alpha channel only when
//   some alpha lies between 0 and 255. When alpha is only 0 and 255, a tRNS
//   key colour stands for the clear pixels: the clear pixels' own colour when
//   they share one that no opaque pixel has, else the colour nearest it that
//   no opaque pixel has. Then the clear pixels come back as that colour of
//   alpha 0; in every other layout every byte comes back as it was.
#pragma once

#include "graphics/PngEncoder.h"
#include "graphics/RgbaImage.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace bqw {

// The colour types of PNG's IHDR.
enum class PngColourType : std::uint8_t { Grey = 0, Rgb = 2, Palette = 3, GreyAlpha = 4, Rgba = 6 };

struct PngLayout {
    PngColourType colourType = PngColourType::Rgba;
    std::uint8_t bitDepth = 8;
    std::vector<std::uint8_t> palette;      // PLTE's r, g, b entries; empty: none
    std::vector<std::uint8_t> transparency; // tRNS's contents; empty: none
    std::size_t rowBytes = 0;               // of one row, the filter byte not counted
    std::size_t pixelBytes = 1;             // of one pixel, at least 1: what the filters step by
    std::vector<std::uint8_t> rows;         // a palette's rows; empty: each row made of the picture's
    std::optional<std::array<std::uint8_t, 3>> key; // grey or RGB: the clear pixels' colour

    // Row y of the image in the file's layout: in rows (a palette), in the
    // picture's own RGBA bytes, or, grey or RGB, written into room (rowBytes
    // long). Made a row at a time, the rows take no memory of their own.
    const std::uint8_t* Row(const RgbaImage& image, std::size_t y, std::uint8_t* room) const;
};

// The layout of the picture that colours asks for: the smallest above, or
// 8-bit RGBA of the picture's own bytes. image holds width x height pixels.
PngLayout ChoosePngLayout(const RgbaImage& image, PngColours colours);

} // namespace bqw
