#include "icons/IcoBitmap.h"

#include "graphics/Bitmap.h"
#include "graphics/Dib.h"
#include "graphics/DibConversion.h"
#include "graphics/Palette.h"
#include "icons/DepthCodes.h"
#include "icons/ResultCodes.h"

#include <climits>
#include <cstdlib>
#include <optional>

namespace bqw {
namespace {

// A header block: the bitmap header followed by its colour table.
struct HeaderBlock {
    BitmapInfoHeader header;
    std::vector<Rgb> table;
    std::int32_t bytes() const { return std::int32_t(kBitmapInfoHeaderBytes + 4 * table.size()); }
    // Little-endian, the table as blue, green, red, 0.
    std::vector<std::uint8_t> serialize() const;
};

// Image bits; absent when the image has 0 bytes.
using ImageBits = std::optional<std::vector<std::uint8_t>>;

std::vector<std::uint8_t> HeaderBlock::serialize() const
{
    std::vector<std::uint8_t> out;
    out.reserve(std::size_t(bytes()));
    ByteWriter writer(out);
    WriteBitmapInfoHeader(writer, header);
    for (Rgb c : table) {
        writer.u8(c.b);
        writer.u8(c.g);
        writer.u8(c.r);
        writer.u8(0);
    }
    return out;
}

// Fills header for width x height at the depth code; returns the header block's
// size in bytes (40, plus 4 per colour-table entry for 8 bits or fewer).
std::int32_t FillBitmapHeader(BitmapInfoHeader& header, std::int32_t width, std::int32_t height,
                              std::uint8_t depthCode)
{
    header = BitmapInfoHeader{};
    header.width = width;
    header.height = height;
    header.planes = 1;
    const DepthCode& depth = DepthOfCode(depthCode);
    header.bitCount = depth.bits;
    header.clrUsed = std::uint32_t(depth.palette().size());
    header.clrImportant = header.clrUsed;
    // 32-bit arithmetic, as the format's fields are 32 bits wide; ExtractDibData
    // refuses sizes that do not fit.
    const std::int64_t imageSize = DibStride(width, header.bitCount) * std::abs(std::int64_t(height));
    header.sizeImage = std::uint32_t(imageSize);
    return header.bitCount >= 9 ? std::int32_t(kBitmapInfoHeaderBytes)
                                : std::int32_t(kBitmapInfoHeaderBytes + 4 * header.clrUsed);
}

// Converts bitmap to device-independent rows at the depth code. Returns the
// header block's bytes, or 0 on failure; block is set either way once the
// bitmap's size is known. alpha (one value per pixel, or empty for 255) fills
// the fourth byte of 32-bit pixels; other depths do not store it.
std::int32_t ExtractDibData(const Bitmap& bitmap, HeaderBlock& block, ImageBits& bits, std::uint8_t depthCode,
                            std::span<const std::uint8_t> alpha = {})
{
    block = HeaderBlock{};
    const std::int32_t n = FillBitmapHeader(block.header, bitmap.width(), bitmap.height(), depthCode);
    const std::span<const Rgb> table = DepthOfCode(depthCode).palette();
    block.table.assign(table.begin(), table.end());
    bits.reset();

    // An image whose file the writer's 32-bit result could not count cannot be
    // converted (the header's image size would wrap, too).
    const std::int64_t imageSize = DibStride(bitmap.width(), block.header.bitCount) * bitmap.height();
    if (imageSize > INT32_MAX)
        return 0;

    if (block.header.bitCount == 8) {
        // A DIB section cannot be empty.
        if (bitmap.width() <= 0 || bitmap.height() <= 0)
            return 0;
        bits.emplace(std::size_t(imageSize));
        ConvertToDib(bitmap, 8, table, *bits);
        return n;
    }
    if (imageSize > 0)
        bits.emplace(std::size_t(imageSize));
    // Converting no scan lines fails; an image of 0 bytes has nothing to convert.
    if (bitmap.height() <= 0)
        return 0;
    if (!alpha.empty() && alpha.size() != std::size_t(bitmap.width()) * std::size_t(bitmap.height()))
        return 0;
    if (bits)
        ConvertToDib(bitmap, block.header.bitCount, table, *bits,
                     block.header.bitCount == 32 ? alpha : std::span<const std::uint8_t>());
    return n;
}

// Splits a monochrome icon's double-height mask: mask becomes its upper half and
// the lower half is returned as the image; nothing when a half would be empty.
std::optional<Bitmap> SplitMonoMask(Bitmap& mask)
{
    const std::int32_t width = mask.width();
    const std::int32_t half = mask.height() / 2;
    if (width <= 0 || half <= 0)
        return std::nullopt;
    Bitmap image(width, half, Bitmap::Format::Mono);
    Bitmap upper(width, half, Bitmap::Format::Mono);
    for (std::int32_t y = 0; y < half; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            upper.setPixel(x, y, mask.pixel(x, y));
            image.setPixel(x, y, mask.pixel(x, y + half));
        }
    }
    mask = std::move(upper);
    return image;
}

// The parts of one image; nothing when image or mask bits are absent.
std::optional<IconImage> IconImageFromParts(const HeaderBlock& block, const ImageBits& imageBits,
                                            const ImageBits& maskBits, std::int32_t headerBytes, std::int32_t maskSize)
{
    if (!imageBits || !maskBits)
        return std::nullopt;

    const BitmapInfoHeader& h = block.header;
    IconImage image;
    // Width and height are one byte each: 256 is stored as 0, as the format
    // reads it, by the truncation. So is a colour count of 256. Planes stay
    // 0, as the icon writer has always stored them.
    image.entry = {std::uint8_t(h.width),
                   std::uint8_t(h.height),
                   std::uint8_t(h.clrUsed < 256 ? h.clrUsed : 0),
                   0,
                   0,
                   h.bitCount,
                   h.sizeImage + std::uint32_t(headerBytes) + std::uint32_t(maskSize),
                   std::uint32_t(IcoEntryOffset(1))};

    // The stored height covers the colour image and the mask below it.
    HeaderBlock stored = block;
    stored.header.height = std::int32_t(std::uint32_t(h.height) * 2u);
    image.header = stored.serialize();
    image.header.resize(std::size_t(headerBytes));
    image.image = *imageBits;
    image.mask = *maskBits;
    return image;
}

} // namespace

std::int32_t MakeIconImage(const Icon& icon, std::uint8_t depthCode, IconImage& image)
{
    std::optional<Bitmap> color = icon.color;
    std::optional<Bitmap> mask = icon.mask;
    if (!color && mask)
        color = SplitMonoMask(*mask);
    if (!color)
        return kNoColorBitmap;
    if (!mask)
        return kUnconvertible;

    HeaderBlock colorBlock, maskBlock;
    ImageBits colorBits, maskBits;
    // The alpha values belong to the icon's own colour bitmap, not to one split from a mask.
    const std::span<const std::uint8_t> alpha = icon.color ? std::span<const std::uint8_t>(icon.alpha)
                                                            : std::span<const std::uint8_t>();
    const std::int32_t hc = ExtractDibData(*color, colorBlock, colorBits, depthCode, alpha);
    const std::int32_t hm = ExtractDibData(*mask, maskBlock, maskBits, 0);
    if (hc == 0 || hm == 0)
        return kUnconvertible;
    if (std::int64_t(IcoEntryOffset(1)) + hc + colorBlock.header.sizeImage + maskBlock.header.sizeImage > INT32_MAX)
        return kUnconvertible;
    std::optional<IconImage> made =
        IconImageFromParts(colorBlock, colorBits, maskBits, hc, std::int32_t(maskBlock.header.sizeImage));
    if (!made)
        return kNoImageBits;
    image = std::move(*made);
    return 0;
}

} // namespace bqw
