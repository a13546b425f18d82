#include "icons/IconDirectory.h"

#include <climits>

namespace bqw {
namespace {

constexpr std::size_t kOffsetField = 12; // of the image offset, within an entry

// The file as the pieces it is written in: the directory, each image's
// entry with its offset set, then each image's header block, image bits and
// mask bits. A file of one image is five pieces.
struct IconFileParts {
    std::int32_t result = 0; // 0, or the code of the first icon that cannot be made an image
    std::vector<std::uint8_t> directory;
    std::vector<IconImage> images;

    std::vector<std::span<const std::uint8_t>> pieces() const
    {
        std::vector<std::span<const std::uint8_t>> all{directory};
        for (const IconImage& image : images)
            all.emplace_back(image.entry);
        for (const IconImage& image : images) {
            all.emplace_back(image.header);
            all.emplace_back(image.image);
            all.emplace_back(image.mask);
        }
        return all;
    }
};

IconFileParts MakeIconFile(std::span<const Icon> icons, std::uint8_t depthCode)
{
    // The directory's count is 16 bits wide, and the file must stay countable
    // by the 32-bit result.
    if (icons.empty() || icons.size() > UINT16_MAX)
        return {kNoIcon, {}, {}};
    IconFileParts file{0, IconDirectoryHeader(std::uint16_t(icons.size())), std::vector<IconImage>(icons.size())};
    std::uint64_t offset = kIconDirectoryBytes + std::uint64_t(kIconEntryBytes) * icons.size();
    for (std::size_t i = 0; i < icons.size(); ++i) {
        IconImage& image = file.images[i];
        if (const std::int32_t result = MakeIconImage(&icons[i], depthCode, image); result != 0)
            return {result, {}, {}};
        if (offset > INT32_MAX)
            return {kUnconvertible, {}, {}};
        ByteWriter(image.entry).u32At(kOffsetField, std::uint32_t(offset));
        offset += image.header.size() + image.image.size() + image.mask.size();
    }
    if (offset > INT32_MAX)
        return {kUnconvertible, {}, {}};
    return file;
}

} // namespace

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
