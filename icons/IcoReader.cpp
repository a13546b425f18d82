/*
 * Parses icon and cursor files: ReadIcoDirectory checks the directory and collects its entries,
 * and ReadIco hands each entry's byte range to ReadImage. ReadImage sends PNG data to the PNG
 * decoder and other data to the DIB decoder. It then reads the AND mask behind the colour pixels
 * and, for 32 bits, the alpha bytes. Every ByteReader here is given Invalid, so data that does not
 * fit ends in EInvalidGraphic. IcoImagePixels turns a parsed image into RGBA.
 */
#include "icons/IcoReader.h"

#include "graphics/BmpReader.h"
#include "base/Exceptions.h"
#include "graphics/PngDecoder.h"

#include <algorithm>
#include <array>

namespace bqw {
namespace {

// Every malformed input ends in this one message.
[[noreturn]] void Invalid()
{
    throw EInvalidGraphic("Icon image is not valid");
}

using Reader = ByteReader;

constexpr std::array<std::uint8_t, 8> kPngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

bool IsPng(std::span<const std::uint8_t> data)
{
    return data.size() >= kPngSignature.size() && std::equal(kPngSignature.begin(), kPngSignature.end(), data.begin());
}

// A PNG image through the PNG decoder and its limits, its fields filled as
// the bitmap of the entry's bit count would fill them.
IcoImage ReadPngImage(std::span<const std::uint8_t> data, const IcoEntry& entry)
{
    const RgbaImage pixels = DecodePng(data);
    IcoImage image;
    image.entry = entry;
    image.png = true;
    const std::uint16_t bits = entry.bitCount;
    image.header.width = pixels.width;
    // Doubled as a bitmap icon's stored header is, to cover image and mask: 32 rows give 64.
    image.header.height = std::int32_t(std::uint32_t(pixels.height) * 2u);
    image.header.planes = 1;
    // 1, 4, 8 and 24 are kept; any other count, 0 included, becomes 32, so the alpha is kept.
    image.header.bitCount = bits == 1 || bits == 4 || bits == 8 || bits == 24 ? bits : 32;
    image.color = Bitmap(pixels.width, pixels.height);
    image.mask = Bitmap(pixels.width, pixels.height, Bitmap::Format::Mono);
    const bool withAlpha = image.header.bitCount == 32;
    if (withAlpha)
        image.alpha.resize(std::size_t(pixels.width) * std::size_t(pixels.height));
    const std::uint8_t* p = pixels.rgba.data();
    for (std::int32_t y = 0; y < pixels.height; ++y)
        for (std::int32_t x = 0; x < pixels.width; ++x, p += 4) {
            image.color.setPixel(x, y, {p[0], p[1], p[2]});
            // Only fully transparent pixels get a mask bit.
            image.mask.setBit(x, y, p[3] == 0);
            if (withAlpha)
                image.alpha[std::size_t(y) * std::size_t(pixels.width) + std::size_t(x)] = p[3];
        }
    return image;
}

// A PNG image as above; of a bitmap, the colour pixels and table through the
// bitmap reader's DIB decoder, the AND mask and a 32-bit image's alpha bytes,
// which only icons have, here.
IcoImage ReadImage(const Reader& r, const IcoEntry& entry)
{
    if (IsPng(r.bytes(0, r.size())))
        return ReadPngImage(r.bytes(0, r.size()), entry);
    IcoImage image;
    image.entry = entry;
    DibPicture dib = DecodeDib(r, 0, {Invalid, Invalid, true});
    image.header = dib.header;
    image.table = std::move(dib.table);
    image.color = std::move(dib.color);

    const std::int32_t width = image.color.width();
    const std::int32_t height = image.color.height();
    const auto stride = std::uint64_t(DibStride(width, image.header.bitCount));
    // Mask rows are padded to 32 bits: a width of 20 takes 4 bytes.
    const auto maskStride = std::uint64_t(DibStride(width, 1));
    // The AND mask follows the colour pixels, with one 1-bit row per image row.
    const auto maskBits = r.bytes(dib.pixelEnd, maskStride * std::uint64_t(height));
    image.mask = Bitmap(width, height, Bitmap::Format::Mono);
    if (image.header.bitCount == 32)
        image.alpha.resize(std::size_t(width) * std::size_t(height));
    for (std::int32_t y = 0; y < height; ++y) {
        // Rows are stored bottom first, so image row y is stored row height - 1 - y.
        const std::uint8_t* maskRow = maskBits.data() + std::size_t(height - 1 - y) * maskStride;
        for (std::int32_t x = 0; x < width; ++x)
            image.mask.setBit(x, y, (maskRow[x / 8] >> (7 - x % 8)) & 1);
        if (image.alpha.empty())
            continue;
        // The alpha is the fourth byte of each 4-byte pixel, read from the same bottom-first rows.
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
    // The reserved field must be 0, the type an icon or a cursor, and at least one image must be
    // present.
    if (r.u16(0) != 0)
        Invalid();
    directory.type = r.u16(2);
    if (directory.type != kIconType && directory.type != kCursorType)
        Invalid();
    const std::uint16_t count = r.u16(4);
    if (count == 0)
        Invalid();
    // Entries follow the directory at 6 + 16 x i, so the third starts at byte 38.
    for (std::uint16_t i = 0; i < count; ++i)
        directory.entries.push_back(ReadIcoEntry(r, IcoEntryOffset(i)));
    return directory;
}

IcoFile ReadIco(std::span<const std::uint8_t> data)
{
    const Reader r(data, Invalid);
    const IcoDirectory directory = ReadIcoDirectory(data);
    IcoFile file;
    file.type = directory.type;
    for (const IcoEntry& entry : directory.entries)
        file.images.push_back(ReadImage(r.sub(entry.imageOffset, entry.bytesInResource), entry));
    return file;
}

IcoImage ReadIcoImage(std::span<const std::uint8_t> data, const IcoEntry& entry)
{
    return ReadImage(Reader(data, Invalid), entry);
}

RgbaImage IcoImagePixels(const IcoImage& image)
{
    const Bitmap& color = image.color;
    RgbaImage out{color.width(), color.height(), {}};
    out.rgba.resize(std::size_t(out.width) * std::size_t(out.height) * 4);
    // A 32-bit image whose alpha values are all 0 is shown by its mask, as
    // Windows shows one (older writers left alpha 0).
    const bool withAlpha = image.header.bitCount == 32 && image.alpha.size() == out.rgba.size() / 4 &&
                           std::any_of(image.alpha.begin(), image.alpha.end(), [](std::uint8_t a) { return a != 0; });
    std::uint8_t* p = out.rgba.data();
    for (std::int32_t y = 0; y < out.height; ++y)
        for (std::int32_t x = 0; x < out.width; ++x, p += 4) {
            const Rgb c = color.pixel(x, y);
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
            // With no usable alpha, a set mask bit makes the pixel transparent and a clear one
            // makes it opaque.
            p[3] = withAlpha ? image.alpha[std::size_t(y) * std::size_t(out.width) + std::size_t(x)]
                             : image.mask.bit(x, y) ? 0 : 255;
        }
    return out;
}

} // namespace bqw
