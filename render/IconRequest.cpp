#include "render/IconRequest.h"

#include "base/Exceptions.h"
#include "base/Interrupts.h"
#include "graphics/JpegDecoder.h"
#include "graphics/SvgRenderer.h"
#include "icons/DepthCodes.h"
#include "icons/IcoWriter.h"
#include "render/ConvertBmpToJpeg.h"
#include "render/FileChecks.h"
#include "render/Orientation.h"
#include "render/Picture.h"
#include "render/Upscale.h"

#include <unistd.h>

namespace bqw {
namespace {

// The fitted image of an edge in the edge x edge icon: the margin is the
// background, or transparent.
RgbaImage Place(RgbaImage image, const PixelRect& target, std::int64_t edge, const std::optional<Rgb>& background)
{
    if (target == PixelRect{0, 0, edge, edge})
        return image;
    const auto side = std::size_t(edge);
    RgbaImage icon{std::int32_t(edge), std::int32_t(edge), std::vector<std::uint8_t>(side * side * 4, 0)};
    if (background)
        for (std::size_t i = 0; i < icon.rgba.size(); i += 4) {
            icon.rgba[i] = background->r;
            icon.rgba[i + 1] = background->g;
            icon.rgba[i + 2] = background->b;
            icon.rgba[i + 3] = 255;
        }
    const std::size_t rowBytes = std::size_t(image.width) * 4;
    for (std::size_t y = 0; y < std::size_t(image.height); ++y)
        std::copy_n(image.rgba.data() + y * rowBytes, rowBytes,
                    icon.rgba.data() + ((std::size_t(target.y) + y) * side + std::size_t(target.x)) * 4);
    return icon;
}

// One sampler per edge whose fitted part of the picture can give it, fed
// from one pass over the picture. The fit and the samples are those of the
// picture as shown in its orientation; the samplers take them in stored
// order, and each result is turned as the picture is.
std::vector<std::optional<RgbaImage>> Sample(PictureDecoder& decoder, const IconRequest& request,
                                             std::uint8_t orientation)
{
    const std::int32_t height = decoder.height();
    const OrientationAxes axes = AxesOf(orientation);
    const std::int64_t shownWidth = axes.swapsSides ? decoder.height() : decoder.width();
    const std::int64_t shownHeight = axes.swapsSides ? decoder.width() : decoder.height();
    std::vector<std::optional<Downscaler>> samplers;
    std::vector<PixelRect> targets;
    // An edge asked for again (the set's 512 and its mask's) is sampled once.
    std::vector<std::size_t> firstOf;
    for (const std::int64_t edge : request.edges) {
        firstOf.push_back(std::size_t(std::find(request.edges.begin(), request.edges.end(), edge) - request.edges.begin()));
        if (firstOf.back() != samplers.size()) {
            targets.push_back(targets[firstOf.back()]);
            samplers.emplace_back();
            continue;
        }
        const RasterFit fit = edge >= 1 && edge <= kMaxEdge && shownWidth >= 1 && shownHeight >= 1
                                  ? FitRaster(request.fit, shownWidth, shownHeight, edge)
                                  : RasterFit{};
        targets.push_back(fit.target);
        const bool fits = fit.source.width >= fit.target.width && fit.source.height >= fit.target.height;
        if (fit.target.width >= 1 && (fits || request.upscale)) {
            // Where the picture is smaller than the target, every pixel of its
            // side is taken (a box of one pixel each), to be scaled up after.
            std::vector<std::int32_t> shownX =
                SampleAxis(request.filter, fit.source.x, fit.source.width, std::min(fit.source.width, fit.target.width),
                           shownWidth, axes.reversesX);
            std::vector<std::int32_t> shownY =
                SampleAxis(request.filter, fit.source.y, fit.source.height,
                           std::min(fit.source.height, fit.target.height), shownHeight, axes.reversesY);
            if (axes.swapsSides)
                std::swap(shownX, shownY);
            samplers.emplace_back(std::in_place, request.filter, std::move(shownX), std::move(shownY), request.linear);
        } else {
            samplers.emplace_back();
        }
    }
    std::vector<std::int32_t> rows;
    for (std::int32_t y = 0; y < height; ++y)
        for (const auto& sampler : samplers)
            if (sampler && sampler->wants(y)) {
                rows.push_back(y);
                break;
            }
    // Box samplers, more than one, share each row's running sums: every
    // pixel is added once, not once for each size.
    const int channels = decoder.channels();
    const bool shareSums =
        std::count_if(samplers.begin(), samplers.end(), [](const auto& s) { return s && s->takesSums(); }) > 1;
    RowSums sums;
    decoder.decode(rows, [&](std::int32_t y, const std::uint8_t* pixels) {
        bool summed = false;
        for (auto& sampler : samplers) {
            if (!sampler)
                continue;
            if (!shareSums || !sampler->takesSums()) {
                sampler->take(y, pixels, channels);
            } else if (sampler->wants(y)) {
                if (!summed)
                    sums.take(pixels, decoder.width(), channels);
                summed = true;
                sampler->take(y, sums);
            }
        }
    });
    std::vector<std::optional<RgbaImage>> images;
    images.reserve(samplers.size());
    for (std::size_t k = 0; k < samplers.size(); ++k) {
        if (firstOf[k] != k) {
            images.push_back(images[firstOf[k]]);
        } else if (samplers[k]) {
            RgbaImage sampled = Orient(std::move(*samplers[k]).result(), orientation);
            const auto w = std::int32_t(targets[k].width), h = std::int32_t(targets[k].height);
            if (sampled.width < w || sampled.height < h)
                sampled = ScaleUp(sampled, w, h);
            images.push_back(Place(std::move(sampled), targets[k], request.edges[k], request.background));
        }
        else
            images.emplace_back();
    }
    return images;
}

// The SVG drawn for an edge: the part of the icon that the fit fills, and
// that part's place in the icon.
struct Drawing {
    RgbaImage part;
    PixelRect target;
};

PixelRect DrawnTarget(const SvgRenderer& svg, Fit fit, std::int64_t edge)
{
    // Contain's part is drawn alone, so that the margin is the background's.
    return fit == Fit::Contain ? FitTarget(Fit::Contain, svg.width(), svg.height(), edge) : PixelRect{0, 0, edge, edge};
}

Drawing DrawAt(const SvgRenderer& svg, const IconRequest& request, std::int64_t edge)
{
    const PixelRect target = DrawnTarget(svg, request.fit, edge);
    const auto w = std::int32_t(target.width), h = std::int32_t(target.height);
    const Placement placement = request.fit == Fit::Contain ? Placement{0, 0, double(w), double(h)}
                                                            : FitDrawing(request.fit, svg.width(), svg.height(), edge);
    return {svg.render(w, h, placement), target};
}

// With shareDrawings, the index of the edge whose drawing the edge at k is
// box-filtered from: the largest edge of the request that is a whole
// multiple of it, or the same edge asked before. That edge is always drawn
// itself: no larger multiple of it is asked, and it is the first of its size.
std::optional<std::size_t> DrawingSource(const IconRequest& request, std::size_t k)
{
    const std::int64_t edge = request.edges[k];
    if (!request.shareDrawings || edge < kSharedDrawingsFrom || edge > kMaxEdge)
        return std::nullopt;
    std::optional<std::size_t> source;
    for (std::size_t j = 0; j < request.edges.size(); ++j) {
        const std::int64_t other = request.edges[j];
        if (other < edge || other > kMaxEdge || other % edge != 0 || (other == edge && j >= k))
            continue;
        if (!source || other > request.edges[*source])
            source = j;
    }
    return source;
}

// An SVG drawn into the place that the fit gives it at each edge of the
// request: every edge from 1 to kMaxEdge, nothing for the others. An edge
// with a DrawingSource whose part of the icon is a whole multiple of its own
// is the box filter's means of that drawing, in cells of k x k pixels: a
// drawing supersampled k times, which comes closer to the picture than
// librsvg's drawing at the edge itself, for one drawing less.
std::vector<std::optional<RgbaImage>> Draw(const SvgRenderer& svg, const IconRequest& request)
{
    const std::size_t n = request.edges.size();
    std::vector<std::optional<std::size_t>> sources(n);
    std::vector<std::optional<Drawing>> drawings(n);
    for (std::size_t k = 0; k < n; ++k) {
        const std::int64_t edge = request.edges[k];
        sources[k] = DrawingSource(request, k);
        if (sources[k]) {
            const std::int64_t times = request.edges[*sources[k]] / edge;
            const PixelRect own = DrawnTarget(svg, request.fit, edge);
            const PixelRect large = DrawnTarget(svg, request.fit, request.edges[*sources[k]]);
            if (large.width == times * own.width && large.height == times * own.height)
                continue;
            sources[k].reset();
        }
        if (edge >= 1 && edge <= kMaxEdge) {
            drawings[k] = DrawAt(svg, request, edge);
            ThrowIfInterrupted();
        }
    }
    std::vector<std::optional<RgbaImage>> images;
    for (std::size_t k = 0; k < n; ++k) {
        const std::int64_t edge = request.edges[k];
        if (sources[k]) {
            const PixelRect target = DrawnTarget(svg, request.fit, edge);
            images.push_back(Place(BoxDown(drawings[*sources[k]]->part, std::int32_t(target.width),
                                           std::int32_t(target.height), request.linear),
                                   target, edge, request.background));
        } else if (drawings[k]) {
            images.push_back(Place(drawings[k]->part, drawings[k]->target, edge, request.background));
        } else {
            images.emplace_back();
        }
    }
    return images;
}

// Writes the icons as one file, unless the request writes nothing.
std::optional<WriteReport> WriteIcons(const std::vector<Icon>& icons, const IconDestination& destination,
                                      std::optional<std::uint8_t> depthCode, const WriteCall& write,
                                      const LockWait& wait)
{
    if (!depthCode)
        return std::nullopt;
    const WriteReport report =
        std::holds_alternative<StandardOutput>(destination)
            ? WriteIconSetTo(STDOUT_FILENO, icons, *depthCode, write)
            : WriteIconSetFile(std::get<std::filesystem::path>(destination).string(), icons, *depthCode, write,
                               wait);
    // A write that an interrupt stopped has been undone; the request ends
    // with it. Past the commit point the icon is there: the request is done.
    if (report.result < 0)
        ThrowIfInterrupted();
    return report;
}

// The icons of a request and their depth code.
struct Rendered {
    std::vector<Icon> icons;
    std::uint8_t depthCode = 0;
};

// The command's help for an edge the picture cannot give: its size as shown,
// and the largest icon it gives in this fit and, if larger, in contain.
EInvalidImageSize TooSmall(const ShownSize& size, Fit fit)
{
    const auto [width, height] = size;
    const std::int64_t shorter = std::min(width, height), longer = std::max(width, height);
    auto square = [](std::int64_t n) { return std::to_string(n) + " x " + std::to_string(n); };
    std::string help = "The picture is " + std::to_string(width) + " x " + std::to_string(height) + " pixels: ";
    if (fit == Fit::Contain)
        help += "it gives icons of at most " + square(longer) + ".";
    else if (longer > shorter)
        help += "it gives icons of at most " + square(shorter) + ", with --fit contain of at most " + square(longer) + ".";
    else
        help += "it gives icons of at most " + square(shorter) + ".";
    return EInvalidImageSize(help);
}

Rendered Render(const std::filesystem::path& picture, const IconRequest& request, ScratchFolder& scratch)
{
    Picture opened(IconSource(picture, request, scratch), request.requester, request.orient);
    const Samples samples = SampleIcons(opened, request);
    if (request.requester == Requester::Command)
        for (std::size_t k = 0; k < samples.images.size(); ++k)
            if (!samples.images[k] && request.edges[k] >= 1 && request.edges[k] <= kMaxEdge)
                throw TooSmall(samples.shown, request.fit);
    const std::uint8_t depthCode = MadeDepthCode(request, samples.images);
    return {MakeIcons(samples.images, depthCode), depthCode};
}

// Standard output may be a redirection opened on the picture, as /dev/stdout
// names it.
void RefuseDestination(const std::filesystem::path& picture, const IconDestination& destination)
{
    const auto* path = std::get_if<std::filesystem::path>(&destination);
    RefuseToWriteOverThePicture(picture, path ? *path : std::filesystem::path("/dev/stdout"));
}

} // namespace

IconRequest IconRequest::FromIndices(std::int32_t sizeIndex, std::int32_t depthIndex)
{
    IconRequest request;
    request.edges = {sizeIndex == 0 ? 16 : sizeIndex == 1 ? 32 : sizeIndex};
    request.depthCode = std::nullopt;
    // The depth list holds every depth code but the 1-bit one, in order.
    constexpr std::size_t kFirstListed = 1;
    if (depthIndex >= 0 && std::size_t(depthIndex) < kDepthCodes.size() - kFirstListed)
        request.depthCode = kDepthCodes[std::size_t(depthIndex) + kFirstListed].code;
    return request;
}

Samples SampleIcons(Picture& picture, const IconRequest& request)
{
    Samples samples{{}, picture.shownSize(), std::vector<bool>(request.edges.size(), false)};
    if (const SvgRenderer* svg = picture.drawing()) {
        samples.images = Draw(*svg, request);
        return samples;
    }
    PictureDecoder& decoder = *picture.decoder();
    const auto [width, height] = samples.shown;
    const bool swaps = AxesOf(picture.orientation()).swapsSides;
    // At full size: the edges that the fitted part of the picture is too
    // small for, and the largest JPEG scale at which every edge still gets
    // at least the pixels of its place in the icon.
    const bool decodeScaled = request.filter == Filter::Box;
    int scale = 8;
    for (std::size_t k = 0; k < request.edges.size(); ++k) {
        const std::int64_t edge = request.edges[k];
        if (edge < 1 || edge > kMaxEdge || width < 1 || height < 1)
            continue;
        const RasterFit fit = FitRaster(request.fit, width, height, edge);
        samples.scaledUp[k] =
            request.upscale && (fit.source.width < fit.target.width || fit.source.height < fit.target.height);
        if (decodeScaled)
            scale = std::min(scale, swaps ? JpegScaleFor(fit.source.height, fit.source.width, fit.target.height,
                                                         fit.target.width)
                                          : JpegScaleFor(fit.source.width, fit.source.height, fit.target.width,
                                                         fit.target.height));
    }
    if (decodeScaled)
        if (auto* jpeg = dynamic_cast<JpegDecoder*>(&decoder))
            jpeg->scaleDown(scale);
    samples.images = Sample(decoder, request, picture.orientation());
    return samples;
}

Samples SampleIcons(const std::filesystem::path& source, const IconRequest& request)
{
    Picture picture(source, request.requester, request.orient);
    return SampleIcons(picture, request);
}

std::filesystem::path IconSource(const std::filesystem::path& picture, const IconRequest& request,
                                 ScratchFolder& scratch)
{
    if (RequestedKind(picture, request.requester) != PictureKind::Bitmap || request.filter != Filter::Point)
        return picture;
    const std::filesystem::path base = IntermediateJpegBase(scratch);
    ConvertBmpToJpeg(picture, base);
    std::filesystem::path source = base;
    source += ".jpg";
    return source;
}

std::filesystem::path IntermediateJpegBase(ScratchFolder& scratch)
{
    return scratch.file("intermediate");
}

Icon IconFromPixels(const RgbaImage& pixels, std::uint8_t depthCode)
{
    const bool keepAlpha = DepthOfCode(depthCode).bits == 32;
    Icon icon;
    icon.color = Bitmap(pixels.width, pixels.height);
    icon.mask = Bitmap(pixels.width, pixels.height, Bitmap::Format::Mono);
    if (keepAlpha)
        icon.alpha.resize(std::size_t(pixels.width) * std::size_t(pixels.height));
    const std::uint8_t* p = pixels.rgba.data();
    for (std::int32_t y = 0; y < pixels.height; ++y) {
        std::uint8_t* row = icon.color->rowData(y);
        for (std::int32_t x = 0; x < pixels.width; ++x, p += 4, row += 3) {
            const std::uint8_t alpha = p[3];
            const bool transparent = keepAlpha ? alpha == 0 : alpha < kOpaqueFrom;
            if (transparent)
                icon.mask->setBit(x, y, true);
            if (keepAlpha)
                icon.alpha[std::size_t(y) * std::size_t(pixels.width) + std::size_t(x)] = alpha;
            if (keepAlpha || !transparent) {
                row[0] = p[0];
                row[1] = p[1];
                row[2] = p[2];
            } // else black, as the bitmap starts
        }
    }
    return icon;
}

std::vector<Icon> MakeIcons(const std::vector<std::optional<RgbaImage>>& pixels, std::uint8_t depthCode)
{
    std::vector<Icon> icons;
    for (const std::optional<RgbaImage>& image : pixels) {
        if (!image)
            throw InvalidImageSize();
        icons.push_back(IconFromPixels(*image, depthCode));
    }
    return icons;
}

std::uint8_t MadeDepthCode(const IconRequest& request, const std::vector<std::optional<RgbaImage>>& pixels)
{
    constexpr std::uint8_t k32Bits = *DepthCodeForBits(32);
    if (request.transparentAt32)
        for (const std::optional<RgbaImage>& image : pixels)
            if (image)
                for (std::size_t i = 3; i < image->rgba.size(); i += 4)
                    if (image->rgba[i] != 255)
                        return k32Bits;
    return request.depthCode.value_or(kDefaultDepthCode);
}

std::optional<IconsWritten> RunIconRequest(const std::filesystem::path& picture,
                                           const IconDestination& destination, const IconRequest& request,
                                           ScratchFolder& scratch, const WriteCall& write, const LockWait& wait)
{
    RefuseDestination(picture, destination);
    const Rendered rendered = Render(picture, request, scratch);
    if (!request.depthCode)
        return std::nullopt;
    return IconsWritten{*WriteIcons(rendered.icons, destination, rendered.depthCode, write, wait), rendered.depthCode};
}

std::optional<IconsWritten> RunIconRequest(const std::filesystem::path& picture,
                                           const IconDestination& destination, const IconRequest& request,
                                           ScratchFolder& scratch, SampleCache& cache, const WriteCall& write)
{
    RefuseDestination(picture, destination);
    const auto source = [&] { return IconSource(picture, request, scratch); };
    std::vector<std::optional<RgbaImage>> pixels;
    for (const std::int64_t edge : request.edges)
        pixels.push_back(cache.samples(picture, edge, source));
    const std::uint8_t depthCode = MadeDepthCode(request, pixels);
    const std::optional<WriteReport> report =
        WriteIcons(MakeIcons(pixels, depthCode), destination, request.depthCode ? std::optional(depthCode) : std::nullopt,
                   write, {});
    return report ? std::optional(IconsWritten{*report, depthCode}) : std::nullopt;
}

} // namespace bqw
