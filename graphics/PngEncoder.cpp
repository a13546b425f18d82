// The PNG encoder: the layout (PngLayout.cpp) and the row filters
// (PngFilter.cpp) are decided from the pixels, libdeflate compresses the
// filtered rows into one zlib stream, and the chunks around it are written
// here, each with its CRC-32.
//
// One layout, one filter choice per row and one deflate run: nothing is
// compressed twice. The settings were measured on the favicon set's PNGs of
// photos and logos against Pillow's optimize (zlib level 9, rows filtered by
// the smallest sum of absolute differences); see bench/README.md.
#include "graphics/PngEncoder.h"

#include "base/ByteOrder.h"
#include "base/Exceptions.h"
#include "graphics/PngFilter.h"
#include "graphics/PngLayout.h"

#include <algorithm>
#include <memory>
#include <version>
#include <new>
#include <stdexcept>
#include <string_view>

#include <libdeflate.h>

namespace bqw {
namespace {

// libdeflate's level: lazy matching with a deep search. Its near-optimal
// parsing (10 to 12) packs 2 to 8 % smaller but costs 2 to 5 times as many
// instructions, on flat logos the most; level 6 costs half as much as 8 and
// packs logos 2 to 25 % worse.
constexpr int kLevel = 8;
// A picture of which at least a quarter of the rows are busy (a photo's, a
// detailed drawing's) packs within 1.5 % of level 8 at level 6, in half the
// time on the set's photos and in 0.4 of it on a 4000 x 4000 picture's.
constexpr int kBusyLevel = 6;
constexpr std::size_t kBusyShare = 4;
// Up to 128 x 128 pixels near-optimal parsing pays: level 11 packs a 96 x 96
// logo 6 % smaller than 8 (and under Pillow's optimize) in 6 ms, where 12
// takes 13 ms for 0.3 % more; a busy picture's few long matches keep 12 at 1
// to 2 ms, for 1 % over 10.
constexpr std::size_t kSmallPixels = 128 * 128;
constexpr int kSmallLevel = 11;
constexpr int kSmallBusyLevel = 12;

// The largest chunk: PNG's lengths are below 2^31.
constexpr std::size_t kMaxChunk = 0x7FFFFFFF;

struct CompressorFree {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};
using Compressor = std::unique_ptr<libdeflate_compressor, CompressorFree>;

// A zlib stream: its bytes and their number.
struct Compressed {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t size = 0;
};

// data as a zlib stream. The output's room is the stream's bound, left
// uninitialised: the pages past the stream's end are never touched, so they
// take no memory.
Compressed Deflate(const std::vector<std::uint8_t>& data, int level)
{
    const Compressor compressor(libdeflate_alloc_compressor(level));
    if (!compressor)
        throw std::bad_alloc();
    const std::size_t bound = libdeflate_zlib_compress_bound(compressor.get(), data.size());
#if defined(__cpp_lib_smart_ptr_for_overwrite)
    Compressed out{std::make_unique_for_overwrite<std::uint8_t[]>(bound), 0};
#else
    Compressed out{std::make_unique<std::uint8_t[]>(bound), 0}; // the WebAssembly build's library: zeroed
#endif
    out.size = libdeflate_zlib_compress(compressor.get(), data.data(), data.size(), out.bytes.get(), bound);
    if (out.size == 0)
        throw EPNG("PNG encoding error: the compressed rows do not fit their bound");
    return out;
}

// PNG's fields are big-endian.
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    std::uint8_t field[4];
    StoreBe32(field, v);
    out.insert(out.end(), field, field + 4);
}

// A chunk of the type (four letters) and data, with its length and CRC.
void PutChunk(std::vector<std::uint8_t>& out, std::string_view type, const std::uint8_t* data, std::size_t size)
{
    Put32(out, std::uint32_t(size));
    const std::size_t typeAt = out.size();
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data, data + size);
    Put32(out, libdeflate_crc32(0, out.data() + typeAt, 4 + size));
}

void PutChunk(std::vector<std::uint8_t>& out, std::string_view type, const std::vector<std::uint8_t>& data)
{
    PutChunk(out, type, data.data(), data.size());
}

// The pages the compressor of each level touches (measured with libdeflate
// 1.14 on 64 KiB and 1 MiB of rows: near-optimal parsing about 2 MiB on the
// former, more on larger rows, which it is not given; levels 6 and 8 about
// 300 KiB).
constexpr std::size_t kSmallLevelMemory = std::size_t(2) << 20;
constexpr std::size_t kLevelMemory = std::size_t(512) << 10;

} // namespace

std::size_t PngEncodingMemory(std::size_t pixels)
{
    // The filtered rows (up to 4 bytes a pixel; a palette's rows, of at most
    // 1, are gone before the compressor starts) and the compressed rows (at
    // most about as many as the filtered ones).
    return 8 * pixels + (pixels <= kSmallPixels ? kSmallLevelMemory : kLevelMemory);
}

std::vector<std::uint8_t> EncodePng(const RgbaImage& image, PngColours colours)
{
    if (image.width <= 0 || image.height <= 0)
        throw EPNG("PNG encoding error: a picture of no pixels");
    if (image.rgba.size() != std::size_t(image.width) * std::size_t(image.height) * 4)
        throw std::invalid_argument("the RGBA bytes do not match the picture's size");

    PngLayout layout = ChoosePngLayout(image, colours);
    // Indices of fewer than 8 bits pack better unfiltered; those of 8 bits
    // as the filter choice finds (an alpha ramp's indices run smoothly).
    const bool filter = layout.bitDepth == 8;
    FilteredRows filtered = FilterPngRows(
        std::size_t(image.height), layout.rowBytes, layout.pixelBytes,
        filter ? PngFilterChoice::PerRow : PngFilterChoice::None,
        [&](std::size_t y, std::uint8_t* room) { return layout.Row(image, y, room); });
    // A palette's rows are not needed past here: their memory goes before
    // the compressor's comes.
    std::vector<std::uint8_t>().swap(layout.rows);
    const bool small = std::size_t(image.width) * std::size_t(image.height) <= kSmallPixels;
    const bool busy = filtered.busyRows * kBusyShare >= std::size_t(image.height);
    const Compressed compressed =
        Deflate(filtered.data, small ? (busy ? kSmallBusyLevel : kSmallLevel) : busy ? kBusyLevel : kLevel);
    std::vector<std::uint8_t>().swap(filtered.data);

    std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    png.reserve(png.size() + compressed.size + layout.palette.size() + layout.transparency.size() + 64);
    std::vector<std::uint8_t> header;
    Put32(header, std::uint32_t(image.width));
    Put32(header, std::uint32_t(image.height));
    // Bit depth, colour type, deflate, adaptive filtering, no interlace.
    header.insert(header.end(), {layout.bitDepth, std::uint8_t(layout.colourType), 0, 0, 0});
    PutChunk(png, "IHDR", header);
    if (!layout.palette.empty())
        PutChunk(png, "PLTE", layout.palette);
    if (!layout.transparency.empty())
        PutChunk(png, "tRNS", layout.transparency);
    for (std::size_t at = 0; at < compressed.size; at += kMaxChunk)
        PutChunk(png, "IDAT", compressed.bytes.get() + at, std::min(kMaxChunk, compressed.size - at));
    PutChunk(png, "IEND", nullptr, 0);
    return png;
}

} // namespace bqw
