#include "icons/IconsToFile.h"

#include "graphics/DibConversion.h"
#include "base/Exceptions.h"
#include "graphics/Palette.h"
#include "base/ScratchRoot.h"
#include "icons/DepthCodes.h"
#include "icons/IconDirectory.h"

#include <array>
#include <climits>
#include <cstdlib>
#include <span>

namespace bqw {
namespace {

std::size_t CharacterCount(const std::string& utf8)
{
    std::size_t n = 0;
    for (const char c : utf8)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

} // namespace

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

std::int32_t ExtractDibData(const Bitmap& bitmap, HeaderBlock& block, ImageBits& bits, std::uint8_t depthCode,
                            std::span<const std::uint8_t> alpha)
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

std::vector<std::uint8_t> IconDirectoryHeader(std::uint16_t count)
{
    std::vector<std::uint8_t> directory;
    ByteWriter writer(directory);
    writer.u16(0); // reserved
    writer.u16(kIconType);
    writer.u16(count);
    return directory;
}

std::optional<IconImage> IconImageFromParts(const HeaderBlock& block, const ImageBits& imageBits,
                                            const ImageBits& maskBits, std::int32_t headerBytes, std::int32_t maskSize)
{
    if (!imageBits || !maskBits)
        return std::nullopt;

    const BitmapInfoHeader& h = block.header;
    IconImage image;
    ByteWriter entry(image.entry);
    // Width and height are one byte each: 256 is stored as 0, as the format
    // reads it, by the truncation. So is a colour count of 256.
    entry.u8(std::uint8_t(h.width));
    entry.u8(std::uint8_t(h.height));
    entry.u8(std::uint8_t(h.clrUsed < 256 ? h.clrUsed : 0));
    entry.u8(0); // reserved
    entry.u16(0); // planes: 0, as the icon writer has always stored it
    entry.u16(h.bitCount);
    entry.u32(h.sizeImage + std::uint32_t(headerBytes) + std::uint32_t(maskSize));
    entry.u32(kOneImageOffset);

    // The stored height covers the colour image and the mask below it.
    HeaderBlock stored = block;
    stored.header.height = std::int32_t(std::uint32_t(h.height) * 2u);
    image.header = stored.serialize();
    image.header.resize(std::size_t(headerBytes));
    image.image = *imageBits;
    image.mask = *maskBits;
    return image;
}

bool FileNameTooShort(const std::string& fileName)
{
    return CharacterCount(fileName) < 4;
}

std::int32_t MakeIconImage(const Icon* icon, std::uint8_t depthCode, IconImage& image)
{
    if (!icon)
        return kNoIcon;

    std::optional<Bitmap> color = icon->color;
    std::optional<Bitmap> mask = icon->mask;
    if (!color && mask)
        color = SplitMonoMask(*mask);
    if (!color)
        return kNoColorBitmap;
    if (!mask)
        return kUnconvertible;

    HeaderBlock colorBlock, maskBlock;
    ImageBits colorBits, maskBits;
    // The alpha values belong to the icon's own colour bitmap, not to one split from a mask.
    const std::span<const std::uint8_t> alpha = icon->color ? std::span<const std::uint8_t>(icon->alpha)
                                                            : std::span<const std::uint8_t>();
    const std::int32_t hc = ExtractDibData(*color, colorBlock, colorBits, depthCode, alpha);
    const std::int32_t hm = ExtractDibData(*mask, maskBlock, maskBits, 0);
    if (hc == 0 || hm == 0)
        return kUnconvertible;
    if (std::int64_t(kOneImageOffset) + hc + colorBlock.header.sizeImage + maskBlock.header.sizeImage > INT32_MAX)
        return kUnconvertible;
    std::optional<IconImage> made =
        IconImageFromParts(colorBlock, colorBits, maskBits, hc, std::int32_t(maskBlock.header.sizeImage));
    if (!made)
        return kNoImageBits;
    image = std::move(*made);
    return 0;
}

WriteReport WriteIconFileReport(const std::string& fileName, const Icon* icon, std::uint8_t depthCode,
                                const WriteCall& write)
{
    // A file of one image is the set of that one.
    return WriteIconSetFile(fileName, icon ? std::span<const Icon>(icon, 1) : std::span<const Icon>(), depthCode,
                            write);
}

std::int32_t WriteIconFile(const std::string& fileName, const Icon* icon, std::uint8_t depthCode)
{
    return WriteIconFileReport(fileName, icon, depthCode).result;
}

std::string WriteFailureMessage(const std::string& fileName, const WriteReport& report)
{
    const std::string quoted = "\"" + fileName + "\"";
    switch (report.result) {
    case kCannotCreate:
        // The scratch root, which was to keep the earlier content of a file
        // written in place (a set names its failing member there too).
        if (!report.failedFile.empty() && report.failedFile != fileName)
            return ScratchFailureMessage(fileName, report.failedFile, report.systemError);
        return CannotCreateMessage(fileName, report.systemError);
    case kWriteFailed: return "Cannot write file " + quoted + ". " + SystemErrorText(report.systemError);
    case kLockTimedOut: return "Cannot write file " + quoted + ": gave up waiting for another save of it to end";
    default: return "Cannot write the icon to " + quoted + " (error " + std::to_string(report.result) + ")";
    }
}

} // namespace bqw
