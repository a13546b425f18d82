// The raster layer's bitmap: what a device bitmap is to the icon code.
//
// A bitmap is either 24-bit colour (one Rgb per pixel, as a true-colour screen
// holds it) or 1-bit monochrome (0 = black, 1 = white, the way icon masks are
// kept: a set mask bit marks a transparent pixel). Rows are stored top row
// first; conversion to bottom-up device-independent rows is DibConversion's job.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bqw {

struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    friend bool operator==(Rgb, Rgb) = default;
};

inline constexpr Rgb kBlack{0, 0, 0};
inline constexpr Rgb kWhite{255, 255, 255};

class Bitmap {
public:
    enum class Format { Rgb24, Mono };

    Bitmap() = default;
    // Zero width or height is a valid, empty bitmap. Negative sizes count as 0.
    Bitmap(std::int32_t width, std::int32_t height, Format format = Format::Rgb24);

    std::int32_t width() const { return width_; }
    std::int32_t height() const { return height_; }
    Format format() const { return format_; }
    bool empty() const { return width_ == 0 || height_ == 0; }

    Rgb pixel(std::int32_t x, std::int32_t y) const;
    // On a monochrome bitmap a colour sets the bit of its nearer end, white or black.
    void setPixel(std::int32_t x, std::int32_t y, Rgb colour);
    void fill(Rgb colour);

    // Monochrome access: true is white (a transparent pixel in a mask).
    bool bit(std::int32_t x, std::int32_t y) const;
    void setBit(std::int32_t x, std::int32_t y, bool white);

    // Colour bitmaps: the row's pixels as r, g, b bytes.
    std::uint8_t* rowData(std::int32_t y) { return data_.data() + std::size_t(y) * stride_; }
    const std::uint8_t* rowData(std::int32_t y) const { return data_.data() + std::size_t(y) * stride_; }

    friend bool operator==(const Bitmap&, const Bitmap&) = default;

private:
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    Format format_ = Format::Rgb24;
    std::size_t stride_ = 0;
    std::vector<std::uint8_t> data_;
};

} // namespace bqw
