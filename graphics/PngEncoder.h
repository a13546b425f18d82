// PNG encoding, for pictures that are served as they are (a website's icons)
// or stored inside icon files.
//
// The layout is decided from the pixels (graphics/PngLayout.h): a palette,
// grey or RGB, an alpha channel only when alpha takes values between 0 and
// 255, else a tRNS key colour for the clear pixels. Each row gets its filter
// (graphics/PngFilter.h) and libdeflate compresses them in one run. On the
// favicon set's photos the files come out 5 to 10 % smaller than Pillow's
// optimize, on logos up to some 10 % larger (bench/README.md).
//
// The file holds IHDR, PLTE and tRNS where they are used, IDAT and IEND: no
// time, text or other chunk, and libdeflate's output depends on the input and
// level alone (not on the processor), so the same pixels always give the same
// bytes. Decoding gives back every byte, but for the colour of the clear
// pixels of a file with a key colour: they all come back as the key.
#pragma once

#include "graphics/RgbaImage.h"

#include <cstdint>
#include <vector>

namespace bqw {

// The layouts a file may have: any of those above, or 8-bit RGBA alone (a
// PNG image of an icon file must be, for Windows to read it).
enum class PngColours { Smallest, Rgba };

// The picture as a PNG file. Throws EPNG for a picture of no pixels,
// std::bad_alloc when memory runs out, std::invalid_argument when rgba does
// not hold width x height pixels.
std::vector<std::uint8_t> EncodePng(const RgbaImage& image, PngColours colours = PngColours::Smallest);

// The memory that EncodePng touches for a picture of these pixels, beyond
// the picture itself, at most: what a batch of encodings at once is held to.
std::size_t PngEncodingMemory(std::size_t pixels);

} // namespace bqw
