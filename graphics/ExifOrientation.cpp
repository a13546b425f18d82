#include "graphics/ExifOrientation.h"

#include "base/FileData.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include <libexif/exif-data.h>
#include <libexif/exif-loader.h>

namespace bqw {
namespace {

struct ExifDataUnref {
    void operator()(ExifData* data) const { exif_data_unref(data); }
};
struct ExifLoaderUnref {
    void operator()(ExifLoader* loader) const { exif_loader_unref(loader); }
};

constexpr std::array<std::uint8_t, 6> kExifHeader = {'E', 'x', 'i', 'f', 0, 0};

std::uint32_t LoadBe32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]);
}

// Bytes at offset, or false when the file holds fewer or cannot be read.
bool ReadFully(int fd, std::uint64_t offset, std::span<std::uint8_t> out)
{
    return ReadAt(fd, offset, out).kind == ReadOutcome::Kind::Done;
}

} // namespace

std::uint8_t OrientationOfExif(std::span<const std::uint8_t> exif)
{
    // libexif takes the data with its header; a bare TIFF structure gets one.
    std::vector<std::uint8_t> data;
    if (exif.size() < kExifHeader.size() || !std::equal(kExifHeader.begin(), kExifHeader.end(), exif.begin()))
        data.assign(kExifHeader.begin(), kExifHeader.end());
    data.insert(data.end(), exif.begin(), exif.end());
    if (data.size() > UINT32_MAX)
        return kUpright;
    const std::unique_ptr<ExifData, ExifDataUnref> parsed(exif_data_new());
    if (!parsed)
        return kUpright;
    // As stored: no repairs that would add or change tags, no maker notes.
    exif_data_unset_option(parsed.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_unset_option(parsed.get(), EXIF_DATA_OPTION_IGNORE_UNKNOWN_TAGS);
    exif_data_set_option(parsed.get(), EXIF_DATA_OPTION_DONT_CHANGE_MAKER_NOTE);
    exif_data_load_data(parsed.get(), data.data(), unsigned(data.size()));
    ExifEntry* entry = exif_content_get_entry(parsed->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
    if (!entry || entry->format != EXIF_FORMAT_SHORT || entry->components != 1 || !entry->data || entry->size < 2)
        return kUpright;
    const ExifShort value = exif_get_short(entry->data, exif_data_get_byte_order(parsed.get()));
    return value >= 1 && value <= 8 ? std::uint8_t(value) : kUpright;
}

std::uint8_t JpegOrientation(const std::filesystem::path& path)
{
    const OpenedFile file = OpenForReading(path);
    if (file.failure != OpenedFile::Failure::None || !S_ISREG(file.status.st_mode))
        return kUpright;
    const std::unique_ptr<ExifLoader, ExifLoaderUnref> loader(exif_loader_new());
    if (!loader)
        return kUpright;
    // The loader takes the file piece by piece and says when it has the segment.
    std::array<std::uint8_t, 4096> piece{};
    const auto fileSize = std::uint64_t(file.status.st_size);
    for (std::uint64_t offset = 0; offset < kMaxJpegScan && offset < fileSize; offset += piece.size()) {
        const auto size = std::size_t(std::min<std::uint64_t>(piece.size(), fileSize - offset));
        if (!ReadFully(file.fd.get(), offset, std::span(piece).first(size)))
            break;
        if (!exif_loader_write(loader.get(), piece.data(), unsigned(size)))
            break;
    }
    const unsigned char* data = nullptr;
    unsigned int size = 0;
    exif_loader_get_buf(loader.get(), &data, &size);
    return data && size > 0 ? OrientationOfExif({data, size}) : kUpright;
}

std::uint8_t PngOrientation(const std::filesystem::path& path)
{
    const OpenedFile file = OpenForReading(path);
    if (file.failure != OpenedFile::Failure::None || !S_ISREG(file.status.st_mode))
        return kUpright;
    const int fd = file.fd.get();
    // The signature, then chunks: length (big-endian), type, data, checksum.
    std::uint64_t offset = 8;
    for (int chunk = 0; chunk < kMaxPngChunks; ++chunk) {
        std::array<std::uint8_t, 8> head{};
        if (!ReadFully(fd, offset, head))
            return kUpright;
        const std::uint32_t length = LoadBe32(head.data());
        const char* type = reinterpret_cast<const char*>(head.data() + 4);
        if (std::memcmp(type, "IDAT", 4) == 0 || std::memcmp(type, "IEND", 4) == 0 || length > INT32_MAX)
            return kUpright;
        if (std::memcmp(type, "eXIf", 4) == 0) {
            if (length > kMaxExifChunk)
                return kUpright;
            std::vector<std::uint8_t> exif(length);
            return ReadFully(fd, offset + 8, exif) ? OrientationOfExif(exif) : kUpright;
        }
        offset += 12 + std::uint64_t(length);
    }
    return kUpright;
}

} // namespace bqw
