#include "icons/IconDirectory.h"

#include <climits>

namespace bqw {
namespace {

constexpr std::size_t kOffsetField = 12; // of the image offset, within an entry

} // namespace

std::vector<std::uint8_t> IconFileBytes(std::span<const IconImage> images)
{
    std::vector<std::uint8_t> out = IconDirectoryHeader(std::uint16_t(images.size()));
    ByteWriter writer(out);
    std::size_t offset = out.size() + std::size_t(kIconEntryBytes) * images.size();
    for (const IconImage& image : images) {
        const std::size_t at = out.size();
        out.insert(out.end(), image.entry.begin(), image.entry.end());
        writer.u32At(at + kOffsetField, std::uint32_t(offset));
        offset += image.header.size() + image.image.size() + image.mask.size();
    }
    out.reserve(offset);
    for (const IconImage& image : images) {
        out.insert(out.end(), image.header.begin(), image.header.end());
        out.insert(out.end(), image.image.begin(), image.image.end());
        out.insert(out.end(), image.mask.begin(), image.mask.end());
    }
    return out;
}

IconSetBytes SerializeIconSet(std::span<const Icon> icons, std::uint8_t depthCode)
{
    // The directory's count is 16 bits wide, and the file must stay countable
    // by the 32-bit result.
    if (icons.empty() || icons.size() > UINT16_MAX)
        return {-2, {}};
    std::vector<IconImage> images(icons.size());
    std::uint64_t total = kIconDirectoryBytes;
    for (std::size_t i = 0; i < icons.size(); ++i) {
        if (const std::int32_t result = MakeIconImage(&icons[i], depthCode, images[i]); result != 0)
            return {result, {}};
        total += std::size_t(kIconEntryBytes) + images[i].header.size() + images[i].image.size() + images[i].mask.size();
    }
    if (total > INT32_MAX)
        return {-4, {}};
    return {0, IconFileBytes(images)};
}

WriteReport WriteIconSetFile(const std::string& fileName, std::span<const Icon> icons, std::uint8_t depthCode,
                             const WriteCall& write, const LockWait& wait)
{
    if (FileNameTooShort(fileName))
        return {-1, 0};
    const IconSetBytes file = SerializeIconSet(icons, depthCode);
    if (file.result != 0)
        return {file.result, 0};
    const std::span<const std::uint8_t> pieces[] = {file.bytes};
    return ReplaceFile(fileName, pieces, write, wait);
}

WriteReport WriteIconSetTo(int fd, std::span<const Icon> icons, std::uint8_t depthCode, const WriteCall& write)
{
    const IconSetBytes file = SerializeIconSet(icons, depthCode);
    if (file.result != 0)
        return {file.result, 0};
    const std::span<const std::uint8_t> pieces[] = {file.bytes};
    return WriteToDescriptor(fd, pieces, write);
}

} // namespace bqw
