#include "icons/IcoWriter.h"

#include "base/Exceptions.h"
#include "graphics/PngEncoder.h"
#include "icons/DepthCodes.h"
#include "icons/IcoBitmap.h"
#include "icons/IcoFormat.h"
#include "icons/IcoReader.h"
#include "icons/ResultCodes.h"

#include <climits>
#include <stdexcept>

namespace bqw {
namespace {

// The edge of the images that a file of several stores as PNG files.
constexpr std::int32_t kPngEdge = 256;

[[noreturn]] void ShortHeaderBlock()
{
    throw std::logic_error("an icon image's header block is short");
}

bool HasPngEdge(const IconImage& image)
{
    // The stored height counts the mask too.
    const BitmapInfoHeader h = ReadBitmapInfoHeader(ByteReader(image.header, ShortHeaderBlock), 0);
    return h.width == kPngEdge && h.height == 2 * kPngEdge;
}

// The image stored as a PNG file of the pixels that its bitmap shows, read
// back from the bitmap itself so that the colour tables' mapping is the one
// the bitmap holds: 0, or kUnconvertible.
std::int32_t StoreAsPng(IconImage& image, std::uint8_t depthCode)
{
    std::vector<std::uint8_t> bitmap = image.header;
    bitmap.insert(bitmap.end(), image.image.begin(), image.image.end());
    bitmap.insert(bitmap.end(), image.mask.begin(), image.mask.end());
    try {
        image.png = EncodePng(IcoImagePixels(ReadIcoImage(bitmap, {})), PngColours::Rgba);
    } catch (const Exception&) {
        return kUnconvertible;
    }
    if (image.png.size() > INT32_MAX)
        return kUnconvertible;
    image.header.clear();
    image.image.clear();
    image.mask.clear();
    // Width and height 0 are 256; no colour count; the offset is set with the others.
    image.entry = {0, 0, 0, 0, 1, DepthOfCode(depthCode).bits, std::uint32_t(image.png.size()), 0};
    return 0;
}

// The file as the pieces it is written in: the directory, each image's
// entry with its offset set, then each image's header block, image bits and
// mask bits, or its PNG file. A file of one image is five pieces.
struct IconFileParts {
    std::int32_t result = 0; // 0, or the code of the first icon that cannot be made an image
    std::vector<std::uint8_t> directory;
    std::vector<std::vector<std::uint8_t>> entries;
    std::vector<IconImage> images;

    std::vector<std::span<const std::uint8_t>> pieces() const
    {
        std::vector<std::span<const std::uint8_t>> all{directory};
        for (const std::vector<std::uint8_t>& entry : entries)
            all.emplace_back(entry);
        for (const IconImage& image : images)
            for (const std::span<const std::uint8_t> piece : image.data())
                all.push_back(piece);
        return all;
    }
};

IconFileParts MakeIconFile(std::span<const Icon> icons, std::uint8_t depthCode)
{
    // The directory's count is 16 bits wide, and the file must stay countable
    // by the 32-bit result.
    if (icons.empty() || icons.size() > UINT16_MAX)
        return {kNoIcon, {}, {}, {}};
    IconFileParts file{0, {}, std::vector<std::vector<std::uint8_t>>(icons.size()), std::vector<IconImage>(icons.size())};
    ByteWriter directory(file.directory);
    WriteIcoDirectory(directory, std::uint16_t(icons.size()));
    std::uint64_t offset = IcoEntryOffset(icons.size());
    for (std::size_t i = 0; i < icons.size(); ++i) {
        IconImage& image = file.images[i];
        if (const std::int32_t result = MakeIconImage(icons[i], depthCode, image); result != 0)
            return {result, {}, {}, {}};
        if (icons.size() > 1 && HasPngEdge(image))
            if (const std::int32_t result = StoreAsPng(image, depthCode); result != 0)
                return {result, {}, {}, {}};
        if (offset > INT32_MAX)
            return {kUnconvertible, {}, {}, {}};
        image.entry.imageOffset = std::uint32_t(offset);
        ByteWriter entry(file.entries[i]);
        WriteIcoEntry(entry, image.entry);
        offset += image.dataBytes();
    }
    if (offset > INT32_MAX)
        return {kUnconvertible, {}, {}, {}};
    return file;
}

std::size_t CharacterCount(const std::string& utf8)
{
    std::size_t n = 0;
    for (const char c : utf8)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

} // namespace

bool FileNameTooShort(const std::string& fileName)
{
    return CharacterCount(fileName) < 4;
}

WriteReport WriteIconSetFile(const std::string& fileName, std::span<const Icon> icons, std::uint8_t depthCode,
                             const WriteCall& write, const LockWait& wait)
{
    if (FileNameTooShort(fileName))
        return {kNameTooShort, 0};
    const IconFileParts file = MakeIconFile(icons, depthCode);
    if (file.result != 0)
        return {file.result, 0};
    return ReplaceFile(fileName, file.pieces(), write, wait);
}

WriteReport WriteIconSetTo(int fd, std::span<const Icon> icons, std::uint8_t depthCode, const WriteCall& write)
{
    const IconFileParts file = MakeIconFile(icons, depthCode);
    if (file.result != 0)
        return {file.result, 0};
    return WriteToDescriptor(fd, file.pieces(), write);
}

std::optional<std::vector<std::uint8_t>> IconSetBytes(std::span<const Icon> icons, std::uint8_t depthCode)
{
    const IconFileParts file = MakeIconFile(icons, depthCode);
    if (file.result != 0)
        return std::nullopt;
    std::vector<std::uint8_t> bytes;
    for (const std::span<const std::uint8_t> piece : file.pieces())
        bytes.insert(bytes.end(), piece.begin(), piece.end());
    return bytes;
}

} // namespace bqw
