// One icon as the bitmap image that an icon file stores, at the colour depth
// that a depth code selects (icons/DepthCodes.h; any other code is taken as
// 24 bits): the header block (the bitmap header, its height doubled to cover
// image and mask, and the colour table), the image bits and the 1-bit mask
// bits, rows bottom first, each padded to 32 bits.
#pragma once

#include "graphics/Icon.h"
#include "icons/IcoFormat.h"

#include <cstdint>
#include <span>
#include <vector>

namespace bqw {

// The image with its entry as a one-image file holds it (the offset that of
// the image after one entry). A file of several images sets each offset, and
// may store an image as a PNG file instead (icons/IcoWriter.h).
struct IconImage {
    IcoEntry entry;
    std::vector<std::uint8_t> header;
    std::vector<std::uint8_t> image;
    std::vector<std::uint8_t> mask;
    std::vector<std::uint8_t> png; // when not empty, the image's data in place of the other three

    // The image's data as the file holds it, in order.
    std::vector<std::span<const std::uint8_t>> data() const
    {
        if (!png.empty())
            return {png};
        return {header, image, mask};
    }
    std::size_t dataBytes() const { return png.empty() ? header.size() + image.size() + mask.size() : png.size(); }
};

// The image of the icon at the depth code: 0, or the result code -3 to -5
// that the writer gives for it (icons/ResultCodes.h). A monochrome icon's
// double-height mask is split into image and mask.
std::int32_t MakeIconImage(const Icon& icon, std::uint8_t depthCode, IconImage& image);

} // namespace bqw
