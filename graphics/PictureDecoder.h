// What every picture decoder offers the icon requests: the picture's size, its
// EXIF data, and one pass over its data that hands over the rows the caller
// wants. A decoder
// that exists has read and checked its picture's header.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace bqw {

class PictureDecoder {
public:
    virtual ~PictureDecoder() = default;

    virtual std::int32_t width() const = 0;
    virtual std::int32_t height() const = 0;
    // Bytes per pixel of the rows handed over: 3 (r, g, b) or 4 (r, g, b, a).
    virtual int channels() const = 0;

    // The EXIF data the picture carries before its pixel data (a TIFF
    // structure, perhaps behind "Exif\0\0"), as its codec library hands it
    // over: empty when it has none. Before decode().
    virtual std::span<const std::uint8_t> exif() { return {}; }

    // Receives one decoded row: its index and width x channels() bytes.
    using RowSink = std::function<void(std::int32_t y, const std::uint8_t* pixels)>;

    // Decodes the whole picture to the end of its data, so that its failures
    // are those of a full decode, and hands over the rows listed in wanted
    // (ascending, no repeats) from the top down. Callable once.
    virtual void decode(std::span<const std::int32_t> wanted, const RowSink& sink) = 0;
};

// Whether y is one of wanted (ascending).
bool IsWanted(std::span<const std::int32_t> wanted, std::int32_t y);

// Every row of a picture of that height, 0 to height - 1: what to want for a full copy.
std::vector<std::int32_t> AllRows(std::int32_t height);

} // namespace bqw
