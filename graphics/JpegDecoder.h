// JPEG decoding through libjpeg, always at full size, with the settings the
// icons are made with: floating-point inverse DCT, smooth chroma upsampling and
// block smoothing. Three-component pictures come out as RGB; greyscale ones are
// quantised by libjpeg to 236 grey levels with its one-pass quantiser and
// Floyd-Steinberg dithering; CMYK and YCCK ones are converted to RGB (Adobe's
// inverted CMYK read as such). A premature end of data decodes, as libjpeg
// supplies the missing end; any libjpeg error throws EJPEG with its number.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

namespace bqw {

class JpegDecoder {
public:
    // Parses the header of the JPEG data, which must outlive the decoder.
    explicit JpegDecoder(std::span<const std::uint8_t> data);
    ~JpegDecoder();
    JpegDecoder(const JpegDecoder&) = delete;
    JpegDecoder& operator=(const JpegDecoder&) = delete;

    std::int32_t width() const;
    std::int32_t height() const;
    bool greyscale() const;

    // Receives one decoded row: its index and width x 3 bytes of r, g, b.
    using RowSink = std::function<void(std::int32_t y, const std::uint8_t* rgb)>;

    // Decodes the whole picture to the end of its data and hands over the rows
    // listed in wanted (ascending, no repeats); rows not wanted are not kept.
    // Callable once.
    void decode(std::span<const std::int32_t> wanted, const RowSink& sink);

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace bqw
