// JPEG decoding through libjpeg, at full size with the settings the icons are
// made with: floating-point inverse DCT, smooth chroma upsampling and block
// smoothing; or scaled down by 2, 4 or 8 in libjpeg's inverse DCT, for a
// caller that needs fewer pixels (shrink on load): past the entropy decoding,
// which is the same at any scale, that costs a fraction of the full size's work
// (at 1/8 a luma block gives its mean alone). Three-component pictures come
// out as RGB; greyscale ones are quantised to 236 grey levels as libjpeg's
// one-pass quantiser does it, with Floyd-Steinberg dithering; CMYK and YCCK
// ones are converted to RGB (Adobe's inverted CMYK read as such), at every
// scale. A premature end of data decodes, as libjpeg supplies the missing end;
// any libjpeg error throws EJPEG with its number and libjpeg's text. A caught
// interrupt stops the decoding with EInterrupted, also while libjpeg reads a
// progressive picture's scans.
//
// A file is read in small pieces as libjpeg asks for them, so memory does not
// grow with the file. Rows that the caller does not want are skipped where that
// gives the same pixels: libjpeg still entropy-decodes them (and so reads the
// whole file and meets its errors) but spends no inverse DCT, upsampling or
// colour conversion on them. Greyscale rows cannot be skipped before the last
// wanted one, as the dithering carries each row's error into the next; they
// are dithered by our own code, which does libjpeg's arithmetic faster.
//
// The first APP1 segment that holds EXIF comes with the header: libjpeg
// reads the segments, the decoder keeps that one (exif()).
#pragma once

#include "graphics/PictureDecoder.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>

namespace bqw {

// Refuses (EPictureTooLarge) a single-scan header whose claimed size the data
// cannot hold, by limits::kJpeg: a few bytes may claim 65500 x 65500 pixels,
// whose decode would cost minutes or gigabytes. The decoder applies the same
// limit, or for a multi-scan picture limits::kMultiScanJpeg, to every header it
// reads, and stops a picture of more than limits::kMaxJpegScans scans.
void CheckJpegHeaderSize(std::uint64_t width, std::uint64_t height, std::uint64_t dataBytes);

// The largest denominator of 1, 2, 4 and 8 whose scaled decode of a picture of
// width x height still holds neededWidth x neededHeight pixels: libjpeg makes
// ceil(width / d) x ceil(height / d) of it. The caller passes the size of the
// part it samples, so that the sampler still only scales down; that part, from
// floor(start / d) to ceil(end / d) in the scaled picture, is at least
// ceil(length / d) long. 1 when any size is below 1.
int JpegScaleFor(std::int64_t width, std::int64_t height, std::int64_t neededWidth, std::int64_t neededHeight);

class JpegDecoder final : public PictureDecoder {
public:
    // Opens the regular file at path and parses its JPEG header. Throws
    // EFOpenError as the whole-file loader does (a folder, FIFO or device is
    // refused without blocking), or EJPEG.
    explicit JpegDecoder(const std::filesystem::path& path);
    // Parses the header of JPEG data in memory, which must outlive the
    // decoder (a file that the favicon checker fetched).
    explicit JpegDecoder(std::span<const std::uint8_t> data);
    ~JpegDecoder() override;
    JpegDecoder(const JpegDecoder&) = delete;
    JpegDecoder& operator=(const JpegDecoder&) = delete;

    // Makes the decode scale the picture down by denominator (1, 2, 4 or 8;
    // std::invalid_argument for another), before decode() is called: width()
    // and height() then give the scaled size, ceil(stored size / denominator),
    // and decode() hands over its rows, counted in it. 1 is the full size, with
    // the same bytes as a decoder never scaled. The limits stay those of the
    // stored size: entropy decoding, the most of the work, is the same at any
    // scale.
    void scaleDown(int denominator);

    // The size of the rows decode() hands over.
    std::int32_t width() const override;
    std::int32_t height() const override;
    // Rows of r, g, b.
    int channels() const override { return 3; }

    // The APP1 segment's data from "Exif\0\0" on, at most 65533 bytes.
    std::span<const std::uint8_t> exif() override;

    // Rows not wanted are skipped where that gives the same pixels.
    void decode(std::span<const std::int32_t> wanted, const RowSink& sink) override;

private:
    struct State;
    std::unique_ptr<State> state_;

    // Sets libjpeg up on the file, or on memory when there is none, and
    // reads the header.
    void readHeader(std::span<const std::uint8_t> memory);
};

} // namespace bqw
