// The sizes past which a picture is refused before it is decoded, each with
// its reason. A header can claim a picture far larger than its file: a few
// bytes of PNG, RLE or JPEG data may describe billions of pixels, whose
// decoding would cost minutes or gigabytes. The limits are set so that no real
// picture meets them, while any picture file of up to 1 MB decodes within a
// couple of seconds and a few hundred megabytes, and real pictures of 100
// megapixels still render.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace bqw::limits {

// Pixels of any picture at most: 2.7 times 100 megapixels.
inline constexpr std::uint64_t kMaxPixels = std::uint64_t(1) << 28;

// The decoders spend as much on each row (a call into the library and to the
// sampler) as on this many pixels, so a 1 x N picture pays for its rows: the
// area a limit counts is max(width, kRowCost) x height.
inline constexpr std::uint64_t kRowCost = 64;

// What a kind of picture data may claim for its size: any area up to
// freeArea, and above it no more than areaPerByte for each byte of data.
struct AreaLimit {
    std::uint64_t freeArea;
    std::uint64_t areaPerByte;
    std::string_view data; // the kind of data, for the message
};

// PNG: deflate packs at most about 1032 bytes into one and a 1-bit row holds 8
// pixels a byte, but decoding runs at some 20 megapixels a second; real PNG
// files of more than 16 Mi pixels hold far more than a byte per 16.
inline constexpr AreaLimit kPng{std::uint64_t(1) << 24, 16, "PNG data"};
// RLE bitmaps: a run covers at most 255 pixels in 2 bytes, and escapes that
// leave pixels unset cover any number; the window re-encodes every bitmap as
// a JPEG, at some 30 megapixels a second.
inline constexpr AreaLimit kRleBitmap{std::uint64_t(1) << 24, 16, "RLE bitmap data"};
// Single-scan JPEG: rows past the end of the data still decode (grey) and
// cost their inverse DCT; even flat real pictures hold one byte per 64 pixels.
inline constexpr AreaLimit kJpeg{std::uint64_t(1) << 26, 64, "JPEG data"};
// Progressive and other multi-scan JPEG: libjpeg holds every coefficient of
// the picture, 2 bytes per pixel and colour component, and goes over them in
// every scan.
inline constexpr AreaLimit kMultiScanJpeg{std::uint64_t(1) << 24, 16, "progressive JPEG data"};

// Scans of a multi-scan JPEG at most, as djpeg -maxscans counts them: encoders
// write about 10; hundreds of empty scans each cost a pass over the picture.
inline constexpr int kMaxJpegScans = 100;
// libjpeg's whole-picture buffers, beyond which it fails instead of allocating.
inline constexpr long kMaxJpegMemory = 1L << 30;

// PNG rows wider than this would make libspng's own row buffers (two rows of
// up to 8 bytes a pixel) large for nothing: no picture meant for an icon is.
inline constexpr std::uint32_t kMaxPngWidth = 1u << 20;
// Ancillary PNG chunks libspng keeps (palettes' histograms, profiles, Exif):
// generous for real files, far below what a damaged length could make it
// allocate. Text chunks are left out before libspng sees them.
inline constexpr std::size_t kMaxPngChunkBytes = 16u << 20;
inline constexpr std::size_t kMaxPngCachedChunkBytes = 64u << 20;

// An SVG file (or an .svgz's inflated data) is read whole: a logo is some
// kilobytes, a detailed one some hundreds.
inline constexpr std::size_t kMaxSvgBytes = std::size_t(16) << 20;
// Each element costs librsvg over a kilobyte and some microseconds to load:
// this bounds a file's memory to some tens of MiB. Far more than a logo has.
inline constexpr std::size_t kMaxSvgTags = 50000;
// An SVG that goes into the favicon set's icon.svg beside the other colour
// scheme's picture, as base64 data: a browser fetches that file for every
// tab, so each picture in it stays within what a detailed logo needs.
inline constexpr std::size_t kMaxSchemeSvgBytes = std::size_t(1) << 20;

// librsvg draws in a child process of its own (graphics/BoundedChild.h), so
// that a drawing that never ends, crashes librsvg or eats the memory ends in
// a message. A logo draws in milliseconds, a detailed illustration at 512
// pixels in a few hundred; filters can make a 1 kB file cost minutes (a
// turbulence of a billion octaves, hundreds of large morphologies). The
// seconds are the drawer's processor time for one document, its reading and
// all its sizes, so that a loaded machine does not refuse a good drawing.
inline constexpr int kMaxSvgDrawSeconds = 3;
// Resident memory the drawer may add to what it started with, beyond its
// canvases: librsvg's libraries and fonts take some 30 MiB, a 16 MiB file's
// tree some tens; hostile text or filter chains would take gigabytes.
inline constexpr std::size_t kMaxSvgDrawMemory = std::size_t(192) << 20;

// A web app manifest already in a set's folder is read whole to be updated:
// one names some icons and a few words, a few kilobytes.
inline constexpr std::uint64_t kMaxManifestBytes = std::uint64_t(1) << 20;

// A picture from standard input (-) is copied into the scratch folder before
// it is read: a picture file that the other limits let through is well
// under this, and a pipe that never ends fills no disk.
inline constexpr std::uint64_t kMaxStandardInputBytes = std::uint64_t(256) << 20;

// The area a limit counts for a picture of width x height.
std::uint64_t DecodingArea(std::uint64_t width, std::uint64_t height);

// Throws EPictureTooLarge when width x height pixels exceed kMaxPixels.
void CheckPixelCount(std::uint64_t width, std::uint64_t height);

// Throws EPictureTooLarge as CheckPixelCount, or when the picture's area
// exceeds what dataBytes of that data may claim.
void CheckPictureSize(const AreaLimit& limit, std::uint64_t width, std::uint64_t height, std::uint64_t dataBytes);

// "The picture is too large: " and the limit it passed.
std::string TooLargeMessage(std::string_view limit);

} // namespace bqw::limits
