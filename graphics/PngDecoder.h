// PNG decoding through libspng. Every colour type and bit depth comes out as
// 8-bit r, g, b, a with straight (not premultiplied) alpha: palettes and grey
// levels expanded, tRNS transparency applied, 16-bit samples cut to their high
// byte. No gamma or colour-profile correction is applied: the stored values
// are the pixels.
//
// A file is read in small pieces as libspng asks for them and rows are handed
// over as they decode, so memory grows with the width alone; an interlaced
// picture is decoded whole first (its passes fill the rows out of order), at
// most kMaxInterlacedPixels of it. Damaged data (a bad checksum, a chunk past
// the end of the file, an invalid header, data that ends early) throws EPNG
// naming libspng's reason, before or while rows are handed over.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

namespace bqw {

class PngDecoder {
public:
    // Interlaced pictures are held whole while they decode: 1 GiB of pixels.
    static constexpr std::uint64_t kMaxInterlacedPixels = std::uint64_t(1) << 28;

    // Opens the regular file at path and reads its header. Throws EFOpenError
    // as the whole-file loader does, or EPNG.
    explicit PngDecoder(const std::filesystem::path& path);
    ~PngDecoder();
    PngDecoder(const PngDecoder&) = delete;
    PngDecoder& operator=(const PngDecoder&) = delete;

    std::int32_t width() const;
    std::int32_t height() const;

    // Receives one decoded row: its index and width x 4 bytes of r, g, b, a.
    using RowSink = std::function<void(std::int32_t y, const std::uint8_t* rgba)>;

    // Decodes the picture to the end of the file (IEND), handing over every
    // row from the top down. Callable once.
    void decode(const RowSink& sink);

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace bqw
