#include "icons/IcoReader.h"

#include "graphics/BmpReader.h"
#include "graphics/Exceptions.h"

namespace bqw {
namespace {

[[noreturn]] void Invalid()
{
    throw EInvalidGraphic("Icon image is not valid");
}

using Reader = ByteReader;

// The colour pixels and table through the bitmap reader's DIB decoder; the
// AND mask and a 32-bit image's alpha bytes, which only icons have, here.
IcoImage ReadImage(const Reader& file, const IcoEntry& entry)
{
    IcoImage image;
    image.entry = entry;
    const Reader r = file.sub(entry.imageOffset, entry.bytesInResource);
    DibPicture dib = DecodeDib(r, 0, {Invalid, Invalid, true});
    image.header = dib.header;
    image.table = std::move(dib.table);
    image.color = std::move(dib.color);

    const std::int32_t width = image.color.width();
    const std::int32_t height = image.color.height();
    const auto stride = std::uint64_t(DibStride(width, image.header.bitCount));
    const auto maskStride = std::uint64_t(DibStride(width, 1));
    const auto maskBits = r.bytes(dib.pixelEnd, maskStride * std::uint64_t(height));
    image.mask = Bitmap(width, height, Bitmap::Format::Mono);
    if (image.header.bitCount == 32)
        image.alpha.resize(std::size_t(width) * std::size_t(height));
    for (std::int32_t y = 0; y < height; ++y) {
        const std::uint8_t* maskRow = maskBits.data() + std::size_t(height - 1 - y) * maskStride;
        for (std::int32_t x = 0; x < width; ++x)
            image.mask.setBit(x, y, (maskRow[x / 8] >> (7 - x % 8)) & 1);
        if (image.alpha.empty())
            continue;
        const std::uint8_t* row = r.bytes(dib.pixelStart + std::uint64_t(height - 1 - y) * stride, stride).data();
        for (std::int32_t x = 0; x < width; ++x)
            image.alpha[std::size_t(y) * std::size_t(width) + std::size_t(x)] = row[4 * std::size_t(x) + 3];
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
