// The EXIF Orientation tag of a picture: how its stored pixels turn to stand
// upright, 1 (as stored) to 8. A JPEG carries it in its APP1 segment, a PNG in
// its eXIf chunk; libexif parses the TIFF structure. Outside input: a missing,
// damaged or absurd tag, or a file that cannot be read here, is orientation
// 1, never an error (the decoder reports a damaged picture).
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

namespace bqw {

inline constexpr std::uint8_t kUpright = 1;

// The tag in EXIF data: a TIFF structure, with or without the "Exif\0\0"
// header in front.
std::uint8_t OrientationOfExif(std::span<const std::uint8_t> exif);

// The tag of the JPEG file at path: the first APP1 Exif segment, found in at
// most the first kMaxJpegScan bytes.
inline constexpr std::uint64_t kMaxJpegScan = std::uint64_t(1) << 20;
std::uint8_t JpegOrientation(const std::filesystem::path& path);

// The tag of the PNG file at path: its first eXIf chunk before the image
// data, at most kMaxExifChunk bytes, among at most kMaxPngChunks chunks.
inline constexpr std::uint32_t kMaxExifChunk = 1u << 20;
inline constexpr int kMaxPngChunks = 4096;
std::uint8_t PngOrientation(const std::filesystem::path& path);

} // namespace bqw
