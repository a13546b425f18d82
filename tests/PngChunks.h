// The chunks of a PNG file, for tests that read or damage them: lengths,
// types, places and checksums.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace bqw::test {

// The big-endian length field of the chunk at offset chunk.
inline std::uint32_t ChunkLength(const std::vector<std::uint8_t>& png, std::size_t chunk)
{
    return std::uint32_t(png.at(chunk)) << 24 | std::uint32_t(png.at(chunk + 1)) << 16 |
           std::uint32_t(png.at(chunk + 2)) << 8 | png.at(chunk + 3);
}

// The types of the file's chunks in order.
inline std::vector<std::string> ChunkTypes(const std::vector<std::uint8_t>& png)
{
    std::vector<std::string> types;
    for (std::size_t at = 8; at + 8 <= png.size(); at += 12 + ChunkLength(png, at))
        types.emplace_back(png.begin() + long(at) + 4, png.begin() + long(at) + 8);
    return types;
}

// The offset of the first chunk of the type.
inline std::size_t FindChunk(const std::vector<std::uint8_t>& png, const std::string& type)
{
    for (std::size_t at = 8; at + 8 <= png.size(); at += 12 + ChunkLength(png, at))
        if (std::string(png.begin() + long(at) + 4, png.begin() + long(at) + 8) == type)
            return at;
    throw std::runtime_error("no " + type + " chunk");
}

inline void Put32Be(std::vector<std::uint8_t>& png, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        png.at(at + std::size_t(i)) = std::uint8_t(v >> (24 - 8 * i));
}

// A chunk's CRC recomputed after its type or data were changed.
inline void FixCrc(std::vector<std::uint8_t>& png, std::size_t chunk)
{
    const std::uint32_t length = ChunkLength(png, chunk);
    Put32Be(png, chunk + 8 + length, std::uint32_t(crc32(0, png.data() + chunk + 4, uInt(length + 4))));
}

} // namespace bqw::test
