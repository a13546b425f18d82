// The icon request: a picture file made into an icon file of one image or of
// several, all from one decode. The window's preview and "Save icon" run it
// with one edge and the point filter, as the two lists choose; the headless
// command with its options.
//
// 1. The picture's kind comes from its extension (render/PictureKinds.h), as
//    the requester takes it.
// 2. Under the point filter a bitmap is first re-encoded as the intermediate
//    JPEG in the scratch folder (render/ConvertBmpToJpeg.h) and rendered from
//    that: these are the window's pixels. Under the box filter it is read
//    directly.
// 3. The file is decoded once (a JPEG under the box filter scaled down in
//    its inverse DCT, see SampleIcons), and every edge is sampled from the
//    same rows (render/Downscale.h), over the part of the picture that the
//    fit shows (render/Fit.h), into the place the fit gives it in the icon;
//    an SVG is drawn instead (graphics/SvgRenderer.h), see SampleIcons.
//    The check of the icon's size comes after the decode, so that a damaged
//    picture reports its damage first.
// 4. The pixels become icons at the depth code (IconFromPixels), which
//    are written as one file (icons/IcoWriter.h); a set of one image is
//    byte for byte the window's one-image icon file.
#pragma once

#include "graphics/Bitmap.h"
#include "graphics/Icon.h"
#include "graphics/SvgRenderer.h"
#include "icons/ReplaceFile.h"
#include "render/Downscale.h"
#include "render/Fit.h"
#include "render/Picture.h"
#include "render/PictureKinds.h"
#include "render/SampleCache.h"
#include "render/ScratchFolder.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <variant>
#include <vector>

namespace bqw {

struct IconRequest {
    // What the window's two lists select. Size index 0 is 16 pixels, 1 is 32,
    // any other value the value itself. Depth index 0 to 3 is depth code 1 to
    // 4; any other value writes nothing.
    static IconRequest FromIndices(std::int32_t sizeIndex, std::int32_t depthIndex);

    std::vector<std::int64_t> edges{16};
    std::optional<std::uint8_t> depthCode = 3; // none: the icon is made, but nothing is written
    Filter filter = Filter::Point;
    Requester requester = Requester::Window;
    Fit fit = Fit::Squeeze;
    // The colour of Contain's margin, opaque; none: transparent.
    std::optional<Rgb> background;
    // Icons with any pixel that is not opaque are made at 32 bits rather
    // than at depthCode (the command without --depth): at 24 bits Qt's
    // programs ignore the mask and show transparent corners black.
    bool transparentAt32 = false;
    // The box filter averages in linear light (render/Downscale.h).
    bool linear = false;
    // A JPEG's or PNG's EXIF orientation is honoured (the command's default;
    // the window shows the stored pixels).
    bool orient = false;
    // An edge larger than the part of a raster picture that the fit shows is
    // made all the same: sampled at the size the picture has in each
    // direction, then scaled up smoothly (render/Upscale.h). Otherwise such an
    // edge gives nothing.
    bool upscale = false;
    // An SVG is drawn once for each size of kSharedDrawingsFrom pixels or more
    // that another size asked is a whole multiple of (or the same size asked
    // again): those come from that drawing through the box filter, in whole
    // cells, which brings them closer to the picture than a drawing at their
    // own size (the favicon set's way: the 96 from the 192, the mask from the
    // 512). Smaller sizes, and every size without this, are drawn at their
    // own size.
    bool shareDrawings = false;
};

// Sizes below this (a favicon's 16, 32 and 48) are always drawn at their own
// size: there librsvg's own anti-aliasing of each pixel shows.
inline constexpr std::int64_t kSharedDrawingsFrom = 64;

// Edges above this are "Invalid image size" whatever the picture.
inline constexpr std::int64_t kMaxEdge = 32768;

// What one pass over a picture gives a request: the pixels of each edge, in
// order (nothing for an edge below 1, above kMaxEdge, or larger than the part
// of a raster picture that the fit shows, unless the request scales up:
// every edge of those fits an SVG); the picture's size as shown; and for
// each edge whether it was scaled up from that smaller part.
struct Samples {
    std::vector<std::optional<RgbaImage>> images;
    ShownSize shown;
    std::vector<bool> scaledUp;
};

// The samples of the request from one decode of the picture, or its drawing
// at each edge, into the place that the fit gives it. Throws the failure of
// decoding or drawing it.
//
// Under the box filter a JPEG is decoded scaled down by libjpeg (by 2, 4 or
// 8, in its inverse DCT) where every edge still gets at least as many pixels
// as it has: far less work than the full size, for means that differ a
// little from those of the full size. The point filter takes its pixels from
// the full-size decode, as the window always has.
Samples SampleIcons(Picture& picture, const IconRequest& request);
// The same for the file, opened as the request takes it (render/Picture.h).
Samples SampleIcons(const std::filesystem::path& source, const IconRequest& request);

// Transparency threshold of the depths without alpha: a pixel whose alpha is
// below it is transparent (mask bit set) and black; any other is opaque.
inline constexpr std::uint8_t kOpaqueFrom = 128;

// The icon of pixels at the depth code. At 32 bits the alpha is kept as it
// is and the mask bit is set where alpha is 0; at the other depths see
// kOpaqueFrom. Opaque pixels give an all-zero mask at every depth.
Icon IconFromPixels(const RgbaImage& pixels, std::uint8_t depthCode);

// The icons of the pixels at the depth code, in order. Throws "Invalid image
// size" when an edge has no pixels.
std::vector<Icon> MakeIcons(const std::vector<std::optional<RgbaImage>>& pixels, std::uint8_t depthCode);

// The depth code the icons of pixels are made at: the request's (24 bits
// when it has none), or 32 bits for transparentAt32 and pixels that are not
// all opaque.
std::uint8_t MadeDepthCode(const IconRequest& request, const std::vector<std::optional<RgbaImage>>& pixels);

// Step 2: the file that the request decodes, the picture itself or, for a
// bitmap under the point filter, its intermediate JPEG, which this writes.
// Throws UnknownPictureExtension, and the failures of the conversion.
std::filesystem::path IconSource(const std::filesystem::path& picture, const IconRequest& request,
                                 ScratchFolder& scratch);

// The intermediate JPEG's base path (without ".jpg") in the scratch folder.
std::filesystem::path IntermediateJpegBase(ScratchFolder& scratch);

// The icon file goes to a named file, or to standard output as it is open.
struct StandardOutput {};
using IconDestination = std::variant<std::filesystem::path, StandardOutput>;

// What a request wrote: the writer's report, and the depth code of its icons.
struct IconsWritten : WriteReport {
    std::uint8_t depthCode = 0;
};

// Runs the request. The caller has made sure that picture names an existing
// file. Returns the writer's report with the depth written, or nothing when
// the request writes nothing. Throws, in this order: EInvalidOperation when the destination is
// the picture itself (through links too; standard output as /dev/stdout),
// before anything is done; the failure of loading or decoding the picture;
// "Invalid image size" when an edge does not fit it; EInterrupted once a
// caught interrupt (base/Interrupts.h) has stopped the work, whose writes
// are then undone. An interrupt that comes once the icon is in place (or out
// on standard output, every byte) changes nothing: the report says written.
// A save that waits for another one of the same file is told through wait.
// The intermediate JPEG stays in the scratch folder; the next bitmap request
// replaces it.
std::optional<IconsWritten> RunIconRequest(const std::filesystem::path& picture,
                                           const IconDestination& destination, const IconRequest& request,
                                           ScratchFolder& scratch, const WriteCall& write = {},
                                           const LockWait& wait = {});

// The same for the window, with the samples taken from cache while it holds
// them for this unchanged picture, and kept there after a decode: a bitmap is
// then not re-encoded either. The icon written is the same, byte for byte.
std::optional<IconsWritten> RunIconRequest(const std::filesystem::path& picture,
                                           const IconDestination& destination, const IconRequest& request,
                                           ScratchFolder& scratch, SampleCache& cache, const WriteCall& write = {});

} // namespace bqw
