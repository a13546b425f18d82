// A reader for Windows icon and cursor files (.ico, .cur) whose images are
// device-independent bitmaps: the directory, each entry, and each image's
// colour pixels and transparency mask. The program uses it to show the preview
// icon; the tests use it to read back every icon written.
#pragma once

#include "graphics/Bitmap.h"
#include "graphics/Dib.h"

#include <cstdint>
#include <span>
#include <vector>

namespace bqw {

struct IcoEntry {
    std::uint8_t width = 0;
    std::uint8_t height = 0;
    std::uint8_t colorCount = 0;
    std::uint8_t reserved = 0;
    std::uint16_t planes = 0;
    std::uint16_t bitCount = 0;
    std::uint32_t bytesInResource = 0;
    std::uint32_t imageOffset = 0;
};

struct IcoImage {
    IcoEntry entry;
    BitmapInfoHeader header;   // as stored: its height counts image and mask
    std::vector<Rgb> table;    // the colour table, for 8 bits or fewer
    Bitmap color;              // width x height / 2, top row first
    Bitmap mask;               // 1-bit, a set bit is transparent
    std::vector<std::uint8_t> alpha; // the fourth bytes of a 32-bit image, top row first
};

struct IcoFile {
    std::uint16_t type = 0; // 1 icon, 2 cursor
    std::vector<IcoImage> images;
};

// Throws EInvalidGraphic("Icon image is not valid") for anything else.
IcoFile ReadIco(std::span<const std::uint8_t> file);

// The directory alone: the type and the entries, each inside the file; their
// images are not read. Fails as ReadIco.
struct IcoDirectory {
    std::uint16_t type = 0;
    std::vector<IcoEntry> entries;
};
IcoDirectory ReadIcoDirectory(std::span<const std::uint8_t> file);

} // namespace bqw
