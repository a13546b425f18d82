/*
 * Holds a bitmap's pixels in one zeroed byte vector, top row first: three bytes r, g, b per pixel,
 * or one bit per pixel packed leftmost-first with each row padded to whole bytes. pixel and
 * setPixel pick the path by format, and monochrome goes through bit and setBit.
 */
#include "graphics/Bitmap.h"

#include <algorithm>

namespace bqw {

Bitmap::Bitmap(std::int32_t width, std::int32_t height, Format format)
    : width_(std::max(width, 0)), height_(std::max(height, 0)), format_(format)
{
    // Mono width 10 gives (10 + 7) / 8 = 2 bytes per row; Rgb24 width 10 gives 30.
    stride_ = format_ == Format::Rgb24 ? std::size_t(width_) * 3 : (std::size_t(width_) + 7) / 8;
    data_.assign(stride_ * std::size_t(height_), 0);
}

Rgb Bitmap::pixel(std::int32_t x, std::int32_t y) const
{
    if (format_ == Format::Mono)
        return bit(x, y) ? kWhite : kBlack;
    const std::uint8_t* p = rowData(y) + std::size_t(x) * 3;
    return {p[0], p[1], p[2]};
}

void Bitmap::setPixel(std::int32_t x, std::int32_t y, Rgb colour)
{
    if (format_ == Format::Mono) {
        // Nearer to white than to black by squared distance; a tie goes to black.
        const int toBlack = colour.r * colour.r + colour.g * colour.g + colour.b * colour.b;
        const int dr = 255 - colour.r, dg = 255 - colour.g, db = 255 - colour.b;
        // For grey 128, the black distance is 3 * 128² = 49152 and the white one 3 * 127² = 48387,
        // so the bit is set (white).
        setBit(x, y, dr * dr + dg * dg + db * db < toBlack);
        return;
    }
    std::uint8_t* p = rowData(y) + std::size_t(x) * 3;
    p[0] = colour.r;
    p[1] = colour.g;
    p[2] = colour.b;
}

void Bitmap::fill(Rgb colour)
{
    // Going through setPixel applies the same nearer-end rule on monochrome bitmaps.
    for (std::int32_t y = 0; y < height_; ++y)
        for (std::int32_t x = 0; x < width_; ++x)
            setPixel(x, y, colour);
}

bool Bitmap::bit(std::int32_t x, std::int32_t y) const
{
    // Bit 7 holds the leftmost pixel: x = 10 reads byte 1 of the row, shifted right by 5.
    return (data_[std::size_t(y) * stride_ + std::size_t(x) / 8] >> (7 - x % 8)) & 1;
}

void Bitmap::setBit(std::int32_t x, std::int32_t y, bool white)
{
    std::uint8_t& byte = data_[std::size_t(y) * stride_ + std::size_t(x) / 8];
    const std::uint8_t m = std::uint8_t(0x80 >> (x % 8));
    byte = white ? std::uint8_t(byte | m) : std::uint8_t(byte & ~m);
}

} // namespace bqw
