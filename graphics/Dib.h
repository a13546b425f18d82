// The device-independent bitmap as .bmp and .ico files store it: the 40-byte
// BITMAPINFOHEADER and the rows, each padded to a multiple of 32 bits.
#pragma once

#include "base/ByteOrder.h"

#include <cstdint>

namespace bqw {

inline constexpr std::uint32_t kBitmapInfoHeaderBytes = 40;

// The 40-byte BITMAPINFOHEADER, as numbers.
struct BitmapInfoHeader {
    std::uint32_t size = kBitmapInfoHeaderBytes;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint16_t planes = 0;
    std::uint16_t bitCount = 0;
    std::uint32_t compression = 0;
    std::uint32_t sizeImage = 0;
    std::int32_t xPelsPerMeter = 0;
    std::int32_t yPelsPerMeter = 0;
    std::uint32_t clrUsed = 0;
    std::uint32_t clrImportant = 0;
};

// The header's fields at offset; fails as the reader does when they lie outside.
BitmapInfoHeader ReadBitmapInfoHeader(const ByteReader& in, std::uint64_t offset);
void WriteBitmapInfoHeader(ByteWriter& out, const BitmapInfoHeader& header);

// Bytes per row of a device-independent bitmap.
std::int64_t DibStride(std::int64_t width, int bitCount);

} // namespace bqw
