// The layout of a Windows icon file (.ico, .cur), the one that the reader and
// the writer share: a 6-byte directory (0, the type, the image count), one
// 16-byte entry per image, then the images' data where the entries point.
// Every field is little-endian.
#pragma once

#include "base/ByteOrder.h"

#include <cstddef>
#include <cstdint>

namespace bqw {

// The directory's type field: an icon, or a cursor (which the writer never makes).
inline constexpr std::uint16_t kIconType = 1;
inline constexpr std::uint16_t kCursorType = 2;
// The bytes of the directory and of one entry.
inline constexpr std::uint32_t kIconDirectoryBytes = 6;
inline constexpr std::uint32_t kIconEntryBytes = 16;

// Where entry index starts; the image of a one-image file starts where a
// second entry would.
constexpr std::uint64_t IcoEntryOffset(std::uint64_t index)
{
    return kIconDirectoryBytes + kIconEntryBytes * index;
}

// One entry, in the order of its fields. Width and height are one byte each:
// 0 stands for 256, as does a colour count of 0 for 256 or more colours.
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

// The directory of an icon file of count images.
void WriteIcoDirectory(ByteWriter& out, std::uint16_t count);
void WriteIcoEntry(ByteWriter& out, const IcoEntry& entry);
// The entry at offset; fails as in does when it lies outside.
IcoEntry ReadIcoEntry(const ByteReader& in, std::uint64_t offset);

} // namespace bqw
