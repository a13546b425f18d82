#include "icons/IcoReader.h"

#include "graphics/DibConversion.h"
#include "graphics/Exceptions.h"

namespace bqw {
namespace {

[[noreturn]] void Invalid()
{
    throw EInvalidGraphic("Icon image is not valid");
}

using Reader = ByteReader;

IcoImage ReadImage(const Reader& file, const IcoEntry& entry)
{
    IcoImage image;
    image.entry = entry;
    const Reader r = file.sub(entry.imageOffset, entry.bytesInResource);
    const BitmapInfoHeader& h = image.header = ReadBitmapInfoHeader(r, 0);
    if (h.size < kBitmapInfoHeaderBytes)
        Invalid();

    const std::int32_t width = h.width;
    const std::int32_t height = h.height / 2;
    const int bits = h.bitCount;
    if (h.compression != 0 || width <= 0 || height <= 0 || width > 65536 || height > 65536)
        Invalid();
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)
        Invalid();

    std::uint64_t offset = h.size;
    if (bits <= 8) {
        const std::uint32_t entries = h.clrUsed ? h.clrUsed : (1u << bits);
        if (entries > (1u << bits))
            Invalid();
        const auto raw = r.bytes(offset, std::uint64_t(entries) * 4);
        for (std::uint32_t i = 0; i < entries; ++i)
            image.table.push_back({raw[4 * i + 2], raw[4 * i + 1], raw[4 * i]});
        offset += raw.size();
    }

    const auto stride = std::uint64_t(DibStride(width, bits));
    const auto maskStride = std::uint64_t(DibStride(width, 1));
    const auto pixels = r.bytes(offset, stride * std::uint64_t(height));
    const auto maskBits = r.bytes(offset + pixels.size(), maskStride * std::uint64_t(height));

    const std::size_t pixelBytes = h.bitCount / 8u;
    image.color = Bitmap(width, height);
    image.mask = Bitmap(width, height, Bitmap::Format::Mono);
    if (bits == 32)
        image.alpha.resize(std::size_t(width) * std::size_t(height));
    for (std::int32_t y = 0; y < height; ++y) {
        const std::uint8_t* row = pixels.data() + std::size_t(height - 1 - y) * stride;
        const std::uint8_t* maskRow = maskBits.data() + std::size_t(height - 1 - y) * maskStride;
        for (std::int32_t x = 0; x < width; ++x) {
            Rgb c;
            if (bits <= 8) {
                const int perByte = 8 / bits;
                const int shift = 8 - bits * (x % perByte + 1);
                const std::size_t index = (unsigned{row[x / perByte]} >> shift) & ((1u << bits) - 1u);
                if (index >= image.table.size())
                    Invalid();
                c = image.table[index];
            } else {
                const std::uint8_t* p = row + std::size_t(x) * pixelBytes;
                c = {p[2], p[1], p[0]};
                if (bits == 32)
                    image.alpha[std::size_t(y) * std::size_t(width) + std::size_t(x)] = p[3];
            }
            image.color.setPixel(x, y, c);
            image.mask.setBit(x, y, (maskRow[x / 8] >> (7 - x % 8)) & 1);
        }
    }
    return image;
}

} // namespace

IcoDirectory ReadIcoDirectory(std::span<const std::uint8_t> data)
{
    const Reader r(data, Invalid);
    IcoDirectory directory;
    if (r.u16(0) != 0)
        Invalid();
    directory.type = r.u16(2);
    if (directory.type != 1 && directory.type != 2)
        Invalid();
    const std::uint16_t count = r.u16(4);
    if (count == 0)
        Invalid();
    for (std::uint16_t i = 0; i < count; ++i) {
        const std::uint64_t at = 6 + 16u * i;
        const auto e = r.bytes(at, 16);
        directory.entries.push_back({e[0], e[1], e[2], e[3], r.u16(at + 4), r.u16(at + 6), r.u32(at + 8), r.u32(at + 12)});
    }
    return directory;
}

IcoFile ReadIco(std::span<const std::uint8_t> data)
{
    const Reader r(data, Invalid);
    const IcoDirectory directory = ReadIcoDirectory(data);
    IcoFile file;
    file.type = directory.type;
    for (const IcoEntry& entry : directory.entries)
        file.images.push_back(ReadImage(r, entry));
    return file;
}

} // namespace bqw
