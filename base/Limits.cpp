/*
 * Applies the limits of Limits.h to the size that a picture's header claims, and words the
 * EPictureTooLarge message.
 */
#include "base/Limits.h"

#include "base/Exceptions.h"

#include <algorithm>

namespace bqw::limits {

std::uint64_t DecodingArea(std::uint64_t width, std::uint64_t height)
{
    // Both are below 2^32, so the product fits.
    return std::max(width, kRowCost) * height;
}

std::string TooLargeMessage(std::string_view limit)
{
    return "The picture is too large: " + std::string(limit);
}

namespace {

std::string SizeText(std::uint64_t width, std::uint64_t height)
{
    return std::to_string(width) + " x " + std::to_string(height) + " pixels";
}

} // namespace

void CheckPixelCount(std::uint64_t width, std::uint64_t height)
{
    // 16384 x 16384 is exactly 2^28 and passes; 16385 x 16384 throws.
    if (width * height > kMaxPixels)
        throw EPictureTooLarge(
            TooLargeMessage(SizeText(width, height) + ", more than " + std::to_string(kMaxPixels) + " pixels"));
}

void CheckPictureSize(const AreaLimit& limit, std::uint64_t width, std::uint64_t height, std::uint64_t dataBytes)
{
    // The pixel cap applies whatever the size of the data.
    CheckPixelCount(width, height);
    const std::string size = SizeText(width, height);
    const std::uint64_t area = DecodingArea(width, height);
    // Both parts must hold. With kPng, 8192 x 4096 counts 2^25, which is above the free 2^24, and
    // needs 2^25 / 16 = 2097152 bytes of data. A 1 MiB file is therefore refused, while a 3 MiB
    // one passes.
    if (area > limit.freeArea && area / limit.areaPerByte > dataBytes)
        throw EPictureTooLarge(TooLargeMessage(size + " in " + std::to_string(dataBytes) + " bytes of " +
                                               std::string(limit.data) + "; above " +
                                               std::to_string(limit.freeArea) + " pixels it takes a byte per " +
                                               std::to_string(limit.areaPerByte)));
}

} // namespace bqw::limits
