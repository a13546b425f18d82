// The plain decode that the JPEG decoder's fast path is checked against: the
// data in memory through libjpeg's own memory source, every row read, and
// greyscale quantised to 236 levels by libjpeg's one-pass quantiser with
// Floyd-Steinberg dithering, at the settings the decoder gives each scale
// (graphics/JpegDecoder.cpp). CMYK comes out as r, g, b as the decoder makes it.
#pragma once

#include "TestSupport.h"

#include <cstdint>
#include <vector>

namespace bqw::test {

// The wanted rows of the data decoded at 1 / denominator. Throws EJPEG as
// the decoder does.
DecodedRows ReferenceJpegRows(const std::vector<std::uint8_t>& data, const std::vector<std::int32_t>& wanted,
                              int denominator = 1);

// The full size of the JPEG data as its header gives it.
struct JpegSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
};
JpegSize ReferenceJpegSize(const std::vector<std::uint8_t>& data);

} // namespace bqw::test
