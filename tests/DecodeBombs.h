// Small pictures whose headers claim what their data cannot fill, built in the
// tests: PNG, RLE bitmap and progressive JPEG files of any claimed size, with
// real data where the picture is meant to decode.
#pragma once

#include <zlib.h>

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace bqw::test::bombs {

using Bytes = std::vector<std::uint8_t>;

inline void PutBe32(Bytes& out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(std::uint8_t(v >> shift));
}

inline void PutLe(Bytes& out, std::uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(std::uint8_t(v >> (8 * i)));
}

inline void PngChunk(Bytes& out, const char* type, const Bytes& data)
{
    PutBe32(out, std::uint32_t(data.size()));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    PutBe32(out, std::uint32_t(crc32(0, out.data() + start, uInt(out.size() - start))));
}

// Bytes of an (interlaced or plain) 1-bit image's filtered rows, all 0.
inline std::uint64_t PngRawBytes(std::uint64_t width, std::uint64_t height, bool interlaced)
{
    const auto rows = [](std::uint64_t w, std::uint64_t h) { return w && h ? h * (1 + (w + 7) / 8) : 0; };
    if (!interlaced)
        return rows(width, height);
    constexpr std::array<std::array<std::uint64_t, 4>, 7> passes{
        {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}}};
    std::uint64_t total = 0;
    for (const auto& [x0, y0, dx, dy] : passes)
        total += rows(width > x0 ? (width - x0 + dx - 1) / dx : 0, height > y0 ? (height - y0 + dy - 1) / dy : 0);
    return total;
}

struct PngShape {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    bool interlaced = false;
    bool rows = true; // every row's data (all black), else a few bytes of it
    int textChunks = 0;
};

// A 1-bit greyscale PNG.
inline Bytes Png(const PngShape& shape)
{
    Bytes out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    PutBe32(ihdr, shape.width);
    PutBe32(ihdr, shape.height);
    ihdr.insert(ihdr.end(), {1, 0, 0, 0, std::uint8_t(shape.interlaced ? 1 : 0)});
    PngChunk(out, "IHDR", ihdr);
    for (int i = 0; i < shape.textChunks; ++i) {
        const std::string text = "Comment" + std::string(1, '\0') + std::to_string(i);
        PngChunk(out, "tEXt", Bytes(text.begin(), text.end()));
    }
    const Bytes raw(shape.rows ? PngRawBytes(shape.width, shape.height, shape.interlaced) : 64, 0);
    Bytes idat(compressBound(uLong(raw.size())));
    uLongf size = uLongf(idat.size());
    if (compress2(idat.data(), &size, raw.data(), uLong(raw.size()), 9) != Z_OK)
        throw std::runtime_error("compress2 failed");
    idat.resize(size);
    PngChunk(out, "IDAT", idat);
    PngChunk(out, "IEND", {});
    return out;
}

// A greyscale progressive JPEG: one DC scan with no data after another (each
// of which libjpeg decodes over the whole picture, the data filled in as 0).
inline Bytes ProgressiveScans(std::uint16_t width, std::uint16_t height, int scans)
{
    Bytes out{0xFF, 0xD8};
    out.insert(out.end(), {0xFF, 0xDB, 0, 67, 0}); // quantisation table 0: all 1
    out.insert(out.end(), 64, 1);
    out.insert(out.end(), {0xFF, 0xC2, 0, 11, 8, std::uint8_t(height >> 8), std::uint8_t(height),
                           std::uint8_t(width >> 8), std::uint8_t(width), 1, 1, 0x11, 0});
    out.insert(out.end(), {0xFF, 0xC4, 0, 20, 0x00, 1}); // DC table 0: one 1-bit code, category 0
    out.insert(out.end(), 15, 0);
    out.push_back(0);
    for (int i = 0; i < scans; ++i)
        out.insert(out.end(), {0xFF, 0xDA, 0, 8, 1, 1, 0x00, 0, 0, 0});
    out.insert(out.end(), {0xFF, 0xD9});
    return out;
}

// An 8-bit RLE bitmap with a grey ramp for its palette.
inline Bytes Rle8Bitmap(std::int32_t width, std::int32_t height, const Bytes& commands)
{
    constexpr std::uint32_t kPixelsAt = 14 + 40 + 256 * 4;
    Bytes out{'B', 'M'};
    PutLe(out, kPixelsAt + commands.size(), 4);
    PutLe(out, 0, 4);
    PutLe(out, kPixelsAt, 4);
    for (const std::uint64_t field : {std::uint64_t(40), std::uint64_t(std::uint32_t(width)),
                                      std::uint64_t(std::uint32_t(height))})
        PutLe(out, field, 4);
    PutLe(out, 1, 2);
    PutLe(out, 8, 2);
    for (const std::uint64_t field : {std::uint64_t(1), std::uint64_t(commands.size()), std::uint64_t(0),
                                      std::uint64_t(0), std::uint64_t(0), std::uint64_t(0)})
        PutLe(out, field, 4);
    for (int i = 0; i < 256; ++i)
        out.insert(out.end(), {std::uint8_t(i), std::uint8_t(i), std::uint8_t(i), 0});
    out.insert(out.end(), commands.begin(), commands.end());
    return out;
}

} // namespace bqw::test::bombs
