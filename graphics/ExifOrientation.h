// The EXIF Orientation tag: how a picture's stored pixels turn to stand
// upright, 1 (as stored) to 8. The codec libraries hand the EXIF data over
// with the header (graphics/PictureDecoder.h's exif()); libexif parses its
// TIFF structure. Outside input: a missing, damaged or absurd tag is
// orientation 1, never an error (the decoder reports a damaged picture).
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace bqw {

inline constexpr std::uint8_t kUpright = 1;

// What a JPEG's APP1 segment of EXIF data starts with.
inline constexpr std::array<std::uint8_t, 6> kExifHeader = {'E', 'x', 'i', 'f', 0, 0};

// The tag in EXIF data: a TIFF structure, with or without the "Exif\0\0"
// header in front.
std::uint8_t OrientationOfExif(std::span<const std::uint8_t> exif);

} // namespace bqw
