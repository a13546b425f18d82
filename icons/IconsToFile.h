// The icon file writer: stores one icon as a Windows icon file (.ico) holding
// exactly one image, at the colour depth that a depth code selects.
//
// Depth codes: 0 = 1 bit, 1 = 4 bits (16 standard colours), 2 = 8 bits (the
// icon palette), 3 = 24 bits, 4 = 32 bits; any other value is taken as 3.
// The writer reports through its integer result and raises nothing of its own:
// the bytes written, or a code of icons/ResultCodes.h.
// A failed write never harms a file that stood at the destination: the file is
// replaced as icons/ReplaceFile.h describes.
#pragma once

#include "graphics/Bitmap.h"
#include "graphics/Dib.h"
#include "graphics/Icon.h"
#include "icons/ReplaceFile.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace bqw {

// A header block: the bitmap header followed by its colour table.
struct HeaderBlock {
    BitmapInfoHeader header;
    std::vector<Rgb> table;
    std::int32_t bytes() const { return std::int32_t(kBitmapInfoHeaderBytes + 4 * table.size()); }
    // Little-endian, the table as blue, green, red, 0.
    std::vector<std::uint8_t> serialize() const;
};

// The directory's type field of an icon file (2 is a cursor).
inline constexpr std::uint16_t kIconType = 1;
// The bytes of the directory (6) and of one entry (16).
inline constexpr std::uint32_t kIconDirectoryBytes = 6;
inline constexpr std::uint32_t kIconEntryBytes = 16;
// Where the image of a one-image file starts: after the directory and its entry.
inline constexpr std::uint32_t kOneImageOffset = kIconDirectoryBytes + kIconEntryBytes;

// Image bits; absent when the image has 0 bytes.
using ImageBits = std::optional<std::vector<std::uint8_t>>;

// Fills header for width x height at the depth code; returns the header block's
// size in bytes (40, plus 4 per colour-table entry for 8 bits or fewer).
std::int32_t FillBitmapHeader(BitmapInfoHeader& header, std::int32_t width, std::int32_t height,
                              std::uint8_t depthCode);

// Converts bitmap to device-independent rows at the depth code. Returns the
// header block's bytes, or 0 on failure; block is set either way once the
// bitmap's size is known. alpha (one value per pixel, or empty for 255) fills
// the fourth byte of 32-bit pixels; other depths do not store it.
std::int32_t ExtractDibData(const Bitmap& bitmap, HeaderBlock& block, ImageBits& bits, std::uint8_t depthCode,
                            std::span<const std::uint8_t> alpha = {});

// Splits a monochrome icon's double-height mask: mask becomes its upper half and
// the lower half is returned as the image; nothing when a half would be empty.
std::optional<Bitmap> SplitMonoMask(Bitmap& mask);

// One image as a one-image icon file holds it: its 16-byte directory entry
// (image offset 22) and its data, the header block with the height doubled to
// cover image and mask, the image bits and the mask bits. A file of several
// images may store one as a PNG file instead (icons/IconDirectory.h).
struct IconImage {
    std::vector<std::uint8_t> entry;
    std::vector<std::uint8_t> header;
    std::vector<std::uint8_t> image;
    std::vector<std::uint8_t> mask;
    std::vector<std::uint8_t> png; // when not empty, the image's data in place of the other three

    // The image's data as the file holds it, in order.
    std::vector<std::span<const std::uint8_t>> data() const
    {
        if (!png.empty())
            return {png};
        return {header, image, mask};
    }
    std::size_t dataBytes() const { return png.empty() ? header.size() + image.size() + mask.size() : png.size(); }
};

// The 6-byte icon directory of a file of count images.
std::vector<std::uint8_t> IconDirectoryHeader(std::uint16_t count);

// The image of the icon at the depth code: 0, or the result code -2 to -5
// that WriteIconFile gives for it.
std::int32_t MakeIconImage(const Icon* icon, std::uint8_t depthCode, IconImage& image);

// The parts of one image; nothing when image or mask bits are absent.
std::optional<IconImage> IconImageFromParts(const HeaderBlock& block, const ImageBits& imageBits,
                                            const ImageBits& maskBits, std::int32_t headerBytes, std::int32_t maskSize);

// WriteIconFile's -1: a file name of fewer than 4 characters.
bool FileNameTooShort(const std::string& fileName);

WriteReport WriteIconFileReport(const std::string& fileName, const Icon* icon, std::uint8_t depthCode,
                                const WriteCall& write = {});
std::int32_t WriteIconFile(const std::string& fileName, const Icon* icon, std::uint8_t depthCode);

// A sentence for the user about a failed write, naming the file and the reason.
std::string WriteFailureMessage(const std::string& fileName, const WriteReport& report);

} // namespace bqw
