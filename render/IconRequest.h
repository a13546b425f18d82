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
// 3. The file is decoded once at full size, and every edge is sampled from
//    the same rows (render/Downscale.h), over the part of the picture that
//    the fit shows (render/Fit.h), into the place the fit gives it in the
//    icon; an SVG is drawn at each edge instead (graphics/SvgRenderer.h).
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
#include "render/PictureKinds.h"
#include "render/SampleCache.h"
#include "render/ScratchFolder.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <variant>
#include <vector>

namespace bqw {

struct IconRequest {
    IconRequest() = default;
    // The window's request: one edge, the point filter.
    IconRequest(std::int64_t edge, std::optional<std::uint8_t> depthCode_) : edges{edge}, depthCode(depthCode_) {}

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
    // A JPEG may be decoded scaled down by libjpeg (by 2, 4 or 8, in its
    // inverse DCT) where every edge still gets at least as many pixels as it
    // has: far less work than the full size, for pixels that differ a little
    // from those of the full size sampled down.
    bool decodeScaled = false;
};

// Edges above this are "Invalid image size" whatever the picture.
inline constexpr std::int64_t kMaxEdge = 32768;

// The pixels of each edge of the request, in order, from one decode of
// source as the requester takes it: nothing for an edge below 1, above
// kMaxEdge or that the part of the picture the fit shows is too small to
// give (every edge of those fits an SVG). Throws the failure of loading or
// decoding it.
std::vector<std::optional<RgbaImage>> SampleIcons(const std::filesystem::path& source, const IconRequest& request);
// The same for the whole picture squeezed to each edge.
std::vector<std::optional<RgbaImage>> SampleIcons(const std::filesystem::path& source, Requester requester,
                                                  Filter filter, std::span<const std::int64_t> edges);

// An SVG drawn at each edge of the request, into the place that the fit
// gives it: every edge from 1 to kMaxEdge, nothing for the others.
std::vector<std::optional<RgbaImage>> DrawIcons(const SvgRenderer& svg, const IconRequest& request);

// A picture's size as it is shown: a raster picture's stored size, its sides
// swapped when the request honours an EXIF orientation that turns it.
struct ShownSize {
    std::int64_t width = 0;
    std::int64_t height = 0;
};
ShownSize ShownSizeOf(const std::filesystem::path& source, const IconRequest& request);

// Whether the edge is larger than the part of a picture of that shown size
// that the request's fit samples for it, in either direction.
bool NeedsUpscale(const ShownSize& size, const IconRequest& request, std::int64_t edge);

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

// Steps 1 to 4 without the write: the icons that the request makes of
// picture, at MadeDepthCode.
std::vector<Icon> RenderIcons(const std::filesystem::path& picture, const IconRequest& request,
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
