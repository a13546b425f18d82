// A fetched icon read with the project's own readers: what kind of file its
// bytes are (whatever its name or type says), its size, each image of an
// .ico, and its pixels for the checks of opacity and of the safe zone and
// for the preview. A file that does not decode says why; bombs are refused
// by the readers' limits (base/Limits.h), so that reading is bounded.
#pragma once

#include "graphics/RgbaImage.h"
#include "graphics/SvgRenderer.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace bqw::check {

enum class FileKind { Ico, Png, Jpeg, Svg, Gif, Webp, Other };

// The type a kind is served and declared as.
const char* MimeType(FileKind kind);
// The kind a declared type names (image/vnd.microsoft.icon is an .ico too); Other for none of ours.
FileKind KindOfType(std::string_view type);

struct IcoImageInfo {
    std::int32_t width = 0;
    std::int32_t height = 0;
    int bits = 0;
    bool png = false;
    std::string error;         // empty: it decodes
    bool alphaAllZero = false; // a 32-bit bitmap whose alpha carries nothing
    RgbaImage pixels;
};

struct IconFile {
    FileKind kind = FileKind::Other;
    std::string error; // empty: it decodes
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<IcoImageInfo> images; // of an .ico
    RgbaImage pixels;                  // a raster's (an .ico's largest image)
    std::shared_ptr<const SvgRenderer> svg;

    bool decodes() const { return error.empty(); }
    bool square() const { return width == height; }
    // The icon drawn or scaled to edge x edge, as a browser shows it: an
    // SVG drawn, a raster scaled from the best of its images. Empty when it
    // does not decode.
    RgbaImage at(std::int32_t edge) const;
};

FileKind SniffKind(std::span<const std::uint8_t> bytes);
IconFile ReadIconFile(std::span<const std::uint8_t> bytes);

// An image scaled to width x height, down by the box filter, up smoothly.
RgbaImage Scaled(const RgbaImage& image, std::int32_t width, std::int32_t height);

} // namespace bqw::check
