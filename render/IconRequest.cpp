#include "render/IconRequest.h"

#include "graphics/Exceptions.h"
#include "graphics/Interrupts.h"
#include "graphics/SvgRenderer.h"
#include "icons/DepthCodes.h"
#include "icons/IconDirectory.h"
#include "render/ConvertBmpToJpeg.h"
#include "render/IconPixels.h"
#include "render/SameFile.h"

#include <unistd.h>

namespace bqw {
namespace {

// One sampler per edge that fits the picture, fed from one pass over it.
std::vector<std::optional<RgbaImage>> Sample(PictureDecoder& decoder, Filter filter,
                                             std::span<const std::int64_t> edges)
{
    const std::int32_t width = decoder.width();
    const std::int32_t height = decoder.height();
    std::vector<std::optional<Downscaler>> samplers;
    for (const std::int64_t edge : edges) {
        if (edge >= 1 && edge <= kMaxEdge && edge <= width && edge <= height)
            samplers.emplace_back(std::in_place, std::int32_t(edge), filter, width, height);
        else
            samplers.emplace_back();
    }
    std::vector<std::int32_t> rows;
    for (std::int32_t y = 0; y < height; ++y)
        for (const auto& sampler : samplers)
            if (sampler && sampler->wants(y)) {
                rows.push_back(y);
                break;
            }
    const int channels = decoder.channels();
    decoder.decode(rows, [&](std::int32_t y, const std::uint8_t* pixels) {
        for (auto& sampler : samplers)
            if (sampler)
                sampler->take(y, pixels, channels);
    });
    std::vector<std::optional<RgbaImage>> images;
    for (auto& sampler : samplers)
        images.push_back(sampler ? std::optional(std::move(*sampler).result()) : std::nullopt);
    return images;
}

// An SVG drawn at each edge from 1 to kMaxEdge: a drawing has every size.
std::vector<std::optional<RgbaImage>> Draw(const SvgRenderer& svg, std::span<const std::int64_t> edges)
{
    std::vector<std::optional<RgbaImage>> images;
    for (const std::int64_t edge : edges) {
        if (edge < 1 || edge > kMaxEdge) {
            images.emplace_back();
            continue;
        }
        const auto side = std::int32_t(edge);
        images.push_back(svg.render(side, side, Placement{0, 0, double(side), double(side)}));
        ThrowIfInterrupted();
    }
    return images;
}

// The file that the request decodes: the picture itself or, for a bitmap
// under the point filter, its intermediate JPEG, which this writes.
std::filesystem::path PrepareIconSource(const std::filesystem::path& picture, const IconRequest& request,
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

// Writes the icons as one file, unless the request writes nothing.
std::optional<WriteReport> WriteIcons(const std::vector<Icon>& icons, const IconDestination& destination,
                                      std::optional<std::uint8_t> depthCode, const WriteCall& write)
{
    if (!depthCode)
        return std::nullopt;
    const WriteReport report =
        std::holds_alternative<StandardOutput>(destination)
            ? WriteIconSetTo(STDOUT_FILENO, icons, *depthCode, write)
            : WriteIconSetFile(std::get<std::filesystem::path>(destination).string(), icons, *depthCode, write);
    // A write that an interrupt stopped has been undone; the request ends with it.
    ThrowIfInterrupted();
    return report;
}

std::uint8_t MadeDepth(const IconRequest& request)
{
    return request.depthCode.value_or(kDefaultDepthCode);
}

void RefuseDestination(const std::filesystem::path& picture, const IconDestination& destination)
{
    if (const auto* path = std::get_if<std::filesystem::path>(&destination))
        RefuseToWriteOverThePicture(picture, *path);
}

} // namespace

IconRequest IconRequest::FromIndices(std::int32_t sizeIndex, std::int32_t depthIndex)
{
    IconRequest request(sizeIndex == 0 ? 16 : sizeIndex == 1 ? 32 : sizeIndex, std::nullopt);
    // The depth list holds every depth code but the 1-bit one, in order.
    constexpr std::size_t kFirstListed = 1;
    if (depthIndex >= 0 && std::size_t(depthIndex) < kDepthCodes.size() - kFirstListed)
        request.depthCode = kDepthCodes[std::size_t(depthIndex) + kFirstListed].code;
    return request;
}

std::vector<std::optional<RgbaImage>> SampleIcons(const std::filesystem::path& source, Requester requester,
                                                  Filter filter, std::span<const std::int64_t> edges)
{
    const PictureKind kind = RequestedKind(source, requester);
    if (kind == PictureKind::Svg)
        return Draw(SvgRenderer(source), edges);
    const std::unique_ptr<PictureDecoder> decoder = OpenPicture(source, kind);
    return Sample(*decoder, filter, edges);
}

std::filesystem::path IntermediateJpegBase(ScratchFolder& scratch)
{
    return scratch.file("intermediate");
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

std::vector<Icon> RenderIcons(const std::filesystem::path& picture, const IconRequest& request,
                              ScratchFolder& scratch)
{
    const std::filesystem::path source = PrepareIconSource(picture, request, scratch);
    return MakeIcons(SampleIcons(source, request.requester, request.filter, request.edges), MadeDepth(request));
}

std::optional<WriteReport> RunIconRequest(const std::filesystem::path& picture, const IconDestination& destination,
                                          const IconRequest& request, ScratchFolder& scratch, const WriteCall& write)
{
    RefuseDestination(picture, destination);
    return WriteIcons(RenderIcons(picture, request, scratch), destination, request.depthCode, write);
}

std::optional<WriteReport> RunIconRequest(const std::filesystem::path& picture, const IconDestination& destination,
                                          const IconRequest& request, ScratchFolder& scratch, SampleCache& cache,
                                          const WriteCall& write)
{
    RefuseDestination(picture, destination);
    const auto source = [&] { return PrepareIconSource(picture, request, scratch); };
    std::vector<std::optional<RgbaImage>> pixels;
    for (const std::int64_t edge : request.edges)
        pixels.push_back(cache.samples(picture, edge, source));
    return WriteIcons(MakeIcons(pixels, MadeDepth(request)), destination, request.depthCode, write);
}

} // namespace bqw
