// JPEG encoding through libjpeg with its default compression parameters at
// quality 90 and the floating-point forward DCT: a JFIF 1.01 header, YCbCr with
// chroma halved in both directions, standard Huffman tables, baseline and
// sequential. The rows are fed top row first.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

namespace bqw {

class JpegEncoder {
public:
    // Starts compressing a width x height RGB picture into out, which stays the
    // caller's. Both sizes must be at least 1.
    JpegEncoder(std::FILE* out, std::int32_t width, std::int32_t height);
    ~JpegEncoder();
    JpegEncoder(const JpegEncoder&) = delete;
    JpegEncoder& operator=(const JpegEncoder&) = delete;

    // One row of width x 3 bytes of r, g, b.
    void writeRow(const std::uint8_t* rgb);
    // Writes the end of the picture; call after the last row.
    void finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace bqw
