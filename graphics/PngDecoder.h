// PNG decoding through libspng. Every colour type and bit depth comes out as
// 8-bit r, g, b, a with straight (not premultiplied) alpha: palettes and grey
// levels expanded, tRNS transparency applied, 16-bit samples cut to their high
// byte. No gamma or colour-profile correction is applied: the stored values
// are the pixels.
//
// A file is read in small pieces as libspng asks for them and rows are handed
// over as they decode, so memory grows with the width alone; of an interlaced
// picture (whose passes fill the rows out of order) the wanted rows are kept
// until its last pass. Text chunks are left out unread. A header larger than
// limits::kPng allows for the file's size throws EPictureTooLarge. Damaged
// data (a bad checksum, a chunk past the end of the file, an invalid header,
// data that ends early) throws EPNG naming libspng's reason, before or while
// rows are handed over; a caught interrupt stops the rows with EInterrupted.
#pragma once

#include "graphics/PictureDecoder.h"
#include "graphics/RgbaImage.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>

namespace bqw {

class PngDecoder final : public PictureDecoder {
public:
    // Opens the regular file at path and reads its header. Throws EFOpenError
    // as the whole-file loader does, or EPNG.
    explicit PngDecoder(const std::filesystem::path& path);
    // Reads the PNG file held in data, which must outlive the decoder; its
    // size is the one the limits weigh the header against. Throws EPNG.
    explicit PngDecoder(std::span<const std::uint8_t> data);
    ~PngDecoder() override;
    PngDecoder(const PngDecoder&) = delete;
    PngDecoder& operator=(const PngDecoder&) = delete;

    std::int32_t width() const override;
    std::int32_t height() const override;
    // Rows of r, g, b, a.
    int channels() const override { return 4; }

    // The eXIf chunk before the image data, as libspng checks and keeps it
    // (at most limits::kMaxPngChunkBytes). libspng reads the chunks up to the
    // image data for it; a failure there is decode()'s.
    std::span<const std::uint8_t> exif() override;

    // Decodes the picture to the end of the file (IEND).
    void decode(std::span<const std::int32_t> wanted, const RowSink& sink) override;

private:
    // Sets libspng up on the stream and reads the header.
    void readHeader(std::uint64_t dataBytes);

    struct State;
    std::unique_ptr<State> state_;
};

// The whole picture of the PNG file held in data, as PngDecoder reads it and
// with its failures.
RgbaImage DecodePng(std::span<const std::uint8_t> data);

} // namespace bqw
