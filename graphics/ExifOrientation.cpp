/*
 * Reads the Orientation tag from EXIF data with libexif. It falls back to upright whenever the
 * data cannot be handed over or parsed, or holds no single valid value.
 */
#include "graphics/ExifOrientation.h"

#include <algorithm>
#include <memory>
#include <vector>

#include <libexif/exif-data.h>

namespace bqw {
namespace {

struct ExifDataUnref {
    void operator()(ExifData* data) const { exif_data_unref(data); }
};

} // namespace

std::uint8_t OrientationOfExif(std::span<const std::uint8_t> exif)
{
    // libexif takes the data with its header; a bare TIFF structure gets one.
    std::vector<std::uint8_t> data;
    // Data that does not start with the header gets one in front, so both forms reach libexif
    // alike.
    if (exif.size() < kExifHeader.size() || !std::equal(kExifHeader.begin(), kExifHeader.end(), exif.begin()))
        data.assign(kExifHeader.begin(), kExifHeader.end());
    data.insert(data.end(), exif.begin(), exif.end());
    // libexif takes the length as an unsigned int, so data longer than that is treated as upright
    // rather than cut short.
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
    // Only IFD0's tag counts, and only as one SHORT of at least two bytes, read in the byte order
    // the data declares.
    ExifEntry* entry = exif_content_get_entry(parsed->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
    if (!entry || entry->format != EXIF_FORMAT_SHORT || entry->components != 1 || !entry->data || entry->size < 2)
        return kUpright;
    const ExifShort value = exif_get_short(entry->data, exif_data_get_byte_order(parsed.get()));
    return value >= 1 && value <= 8 ? std::uint8_t(value) : kUpright;
}

} // namespace bqw
