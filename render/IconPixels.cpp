/*
 * Converts RGBA pixels into an icon's colour bitmap, its mono mask and, only at 32 bits, per-pixel
 * alpha, in one pass row by row.
 */
#include "render/IconPixels.h"

#include "icons/DepthCodes.h"

namespace bqw {

Icon IconFromPixels(const RgbaImage& pixels, std::uint8_t depthCode)
{
    const bool keepAlpha = DepthOfCode(depthCode).bits == 32;
    Icon icon;
    icon.color = Bitmap(pixels.width, pixels.height);
    icon.mask = Bitmap(pixels.width, pixels.height, Bitmap::Format::Mono);
    if (keepAlpha)
        icon.alpha.resize(std::size_t(pixels.width) * std::size_t(pixels.height));
    const std::uint8_t* p = pixels.rgba.data();
    for (std::int32_t y = 0; y < pixels.height; ++y) {
        std::uint8_t* row = icon.color->rowData(y);
        // p moves 4 bytes per RGBA pixel and row moves 3 per colour pixel; row restarts from
        // rowData on each line.
        for (std::int32_t x = 0; x < pixels.width; ++x, p += 4, row += 3) {
            const std::uint8_t alpha = p[3];
            // At 32 bits only alpha 0 is masked; at other depths alpha 127 is transparent and 128
            // is opaque.
            const bool transparent = keepAlpha ? alpha == 0 : alpha < kOpaqueFrom;
            if (transparent)
                icon.mask->setBit(x, y, true);
            if (keepAlpha)
                icon.alpha[std::size_t(y) * std::size_t(pixels.width) + std::size_t(x)] = alpha;
            if (keepAlpha || !transparent) {
                row[0] = p[0];
                row[1] = p[1];
                row[2] = p[2];
            } // else black, as the bitmap starts
        }
    }
    return icon;
}

} // namespace bqw
