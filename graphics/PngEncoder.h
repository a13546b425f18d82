// PNG encoding through libspng, for pictures that are served as they are (a
// website's icons) or stored inside icon files.
//
// The file is the smallest of a few fixed ways to store the pixels. Their
// layouts: the fewest channels that hold them (grey when every pixel has
// r = g = b; no alpha channel when every pixel is opaque, or a tRNS key colour
// when alpha is only 0 and 255 and the clear pixels share one colour that no
// opaque pixel has), and a palette with tRNS when there are at most 256
// colours. Their compression: filtered rows (libspng's choice per row)
// deflated as runs, and where the pixels suggest it unfiltered rows, zlib's
// slowest search, or a filtered palette (see PngEncoder.cpp for which and
// why). The result is about as small as zlib level 9 with filtered rows makes
// it (Pillow's optimize), far smaller for drawings and few colours; photos
// and logos take a fifth of its time or less, some 20 to 45 ms for 512 x 512
// pixels.
//
// The file holds IHDR, PLTE and tRNS where they are used, IDAT and IEND: no
// time, text or other chunk, so the same pixels always give the same bytes.
// Decoding gives back every byte, the colour of a pixel of alpha 0 too.
#pragma once

#include "graphics/RgbaImage.h"

#include <cstdint>
#include <vector>

namespace bqw {

// The layouts a file may have: any of those above, or 8-bit RGBA alone (a
// PNG image of an icon file must be, for Windows to read it).
enum class PngColours { Smallest, Rgba };

// The picture as a PNG file. Throws EPNG for a picture of no pixels or when
// libspng fails, std::invalid_argument when rgba does not hold width x height
// pixels.
std::vector<std::uint8_t> EncodePng(const RgbaImage& image, PngColours colours = PngColours::Smallest);

} // namespace bqw
