// SVG pictures through librsvg, drawn at the size asked for: a vector
// picture has no rows to sample, so icons are drawn from the drawing itself
// (a favicon set's size may be box-filtered from the drawing at a whole
// multiple of it, render/IconRequest.h).
//
// The file is outside input. It is read whole, at most kMaxFileBytes (a
// gzip-compressed .svgz is inflated by us, to at most kMaxFileBytes too), and
// at most kMaxTags tags (both in base/Limits.h); librsvg's own limits stay on (no huge XML trees: at
// most 256 levels of nesting, no entity loops, at most 500000 referenced
// elements in a drawing). It is handed to librsvg as data, with no base file
// or address: librsvg then resolves no reference to another file or to the
// network at all, so an image, a stylesheet or a use of another document is
// left out of the drawing, never read.
//
// librsvg is not linked, nor loaded by this process: each SvgRenderer starts a
// drawer, a child process that loads librsvg, reads the document and draws
// every size asked of it (graphics/SvgDrawer.h), bounded as graphics/
// BoundedChild.h says. Its time (kMaxSvgDrawSeconds of processor time, over
// the reading and all the drawings) and memory (kMaxSvgDrawMemory beside the
// canvases) are in base/Limits.h: past them the drawing is refused, with
// EPictureTooLarge("The SVG takes too long to draw") or ("The SVG needs too
// much memory to draw"), and a drawer that crashes ends in
// EInvalidGraphic("SVG error: librsvg crashed on the drawing (SIGNAL)"). A
// caught signal ends the wait at once, in EInterrupted. Without librsvg,
// reading an SVG throws EInvalidGraphic naming its package.
#pragma once

#include "base/Limits.h"
#include "graphics/RgbaImage.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

namespace bqw {

// Where the whole picture goes in the image drawn: its rectangle in pixels,
// which may reach past the image's edges (that part is cut off).
struct Placement {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

class SvgRenderer {
public:
    static constexpr std::size_t kMaxFileBytes = limits::kMaxSvgBytes;
    static constexpr std::size_t kMaxTags = limits::kMaxSvgTags;
    // The library loaded for SVG pictures, by its soname.
    static constexpr const char* kLibrary = "librsvg-2.so.2";

    // Reads and parses the regular file at path. Throws EFOpenError or
    // EReadError as the other loaders do, or EInvalidGraphic("SVG error: ...")
    // for data that librsvg refuses, a file over the limits, a picture
    // without a size (neither width and height nor a viewBox), or when
    // librsvg cannot be loaded; or as above.
    explicit SvgRenderer(const std::filesystem::path& path);
    ~SvgRenderer();
    SvgRenderer(const SvgRenderer&) = delete;
    SvgRenderer& operator=(const SvgRenderer&) = delete;

    // The picture's size in CSS pixels (96 per inch): its width and height,
    // or its viewBox's when they are missing or relative.
    double width() const { return width_; }
    double height() const { return height_; }

    // The picture drawn into a transparent image of width x height pixels,
    // scaled into placement (independently in x and y). Throws
    // EInvalidGraphic when librsvg fails to draw it, or as above.
    RgbaImage render(std::int32_t width, std::int32_t height, const Placement& placement) const;

    // The SVG document as it was read: the file's bytes, or a .svgz's inflated.
    const std::vector<std::uint8_t>& document() const;

private:
    struct State;
    std::unique_ptr<State> state_;
    double width_ = 0;
    double height_ = 0;
};

} // namespace bqw
