// A reader for Windows icon and cursor files (.ico, .cur): the directory, each
// entry, and each image's colour pixels and transparency mask. An image is a
// device-independent bitmap, or a PNG file (its data begins with the PNG
// signature), as Windows stores large images. The program uses it to show the
// preview icon; the tests use it to read back every icon written.
#pragma once

#include "graphics/Bitmap.h"
#include "graphics/Dib.h"
#include "graphics/RgbaImage.h"
#include "icons/IcoFormat.h"

#include <cstdint>
#include <span>
#include <vector>

namespace bqw {

// A PNG image fills the fields as the bitmap of the entry's bit count would:
// a header of its size (the height doubled, as a bitmap's counts its mask)
// and that bit count (32 for any but 1, 4, 8 and 24), no colour table, the
// mask set where alpha is 0, and the alpha values at 32 bits.
struct IcoImage {
    IcoEntry entry;
    BitmapInfoHeader header;   // as stored: its height counts image and mask
    std::vector<Rgb> table;    // the colour table, for 8 bits or fewer
    Bitmap color;              // width x height / 2, top row first
    Bitmap mask;               // 1-bit, a set bit is transparent
    std::vector<std::uint8_t> alpha; // the fourth bytes of a 32-bit image, top row first
    bool png = false;          // stored as a PNG file
};

struct IcoFile {
    std::uint16_t type = 0; // kIconType or kCursorType
    std::vector<IcoImage> images;
};

// Throws EInvalidGraphic("Icon image is not valid") for anything else; a
// PNG image that libspng cannot decode throws EPNG naming the reason, and one
// whose header claims more pixels than its data can hold EPictureTooLarge,
// as graphics/PngDecoder.h says.
IcoFile ReadIco(std::span<const std::uint8_t> file);

// One image's data as an icon file stores it, with its entry, read as ReadIco
// reads each image.
IcoImage ReadIcoImage(std::span<const std::uint8_t> data, const IcoEntry& entry);

// The pixels an image shows, as r, g, b, a: at 32 bits its colours and alpha
// values, at the other depths (and at 32 bits when every alpha is 0) its
// colours with alpha 0 where the mask is set and 255 elsewhere.
RgbaImage IcoImagePixels(const IcoImage& image);

// The directory alone: the type and the entries, each inside the file; their
// images are not read. Fails as ReadIco.
struct IcoDirectory {
    std::uint16_t type = 0;
    std::vector<IcoEntry> entries;
};
IcoDirectory ReadIcoDirectory(std::span<const std::uint8_t> file);

} // namespace bqw
