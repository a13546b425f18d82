#include "render/FaviconSet.h"

#include "base/Exceptions.h"
#include "base/Interrupts.h"
#include "graphics/PngEncoder.h"
#include "graphics/SvgRenderer.h"
#include "icons/DepthCodes.h"
#include "icons/IconDirectory.h"
#include "render/IconRequest.h"
#include "render/Picture.h"
#include "render/WebManifest.h"

#include <cmath>

namespace bqw {
namespace {

// What a picture gives at each edge asked of it.
struct Drawn {
    std::vector<RgbaImage> images;
    ShownSize size;
    std::vector<bool> scaledUp;
    std::optional<std::vector<std::uint8_t>> svgDocument;
};

Drawn DrawAt(const std::filesystem::path& picture, const FaviconSetRequest& set, std::vector<std::int64_t> edges)
{
    IconRequest request;
    request.edges = std::move(edges);
    request.requester = Requester::Command;
    request.filter = Filter::Box;
    request.fit = set.fit;
    request.orient = set.orient;
    request.linear = set.linear;
    request.upscale = true;
    request.decodeScaled = true;
    Picture opened(picture, request.requester, request.orient);
    Samples samples = SampleIcons(opened, request);
    Drawn drawn{{}, samples.shown, std::move(samples.scaledUp), std::nullopt};
    if (const SvgRenderer* svg = opened.drawing())
        drawn.svgDocument = svg->document();
    for (std::optional<RgbaImage>& image : samples.images) {
        if (!image)
            throw InvalidImageSize();
        drawn.images.push_back(std::move(*image));
    }
    return drawn;
}

// image over an opaque background.
RgbaImage OnBackground(RgbaImage image, const Rgb& background)
{
    const std::uint8_t under[3] = {background.r, background.g, background.b};
    for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
        const unsigned a = image.rgba[i + 3];
        for (std::size_t c = 0; c < 3; ++c)
            image.rgba[i + c] = std::uint8_t((image.rgba[i + c] * a + under[c] * (255 - a) + 127) / 255);
        image.rgba[i + 3] = 255;
    }
    return image;
}

// image centred on a transparent square of edge pixels.
RgbaImage Centred(const RgbaImage& image, std::int64_t edge)
{
    const auto side = std::size_t(edge);
    RgbaImage out{std::int32_t(edge), std::int32_t(edge), std::vector<std::uint8_t>(side * side * 4, 0)};
    const std::size_t offset = (side - std::size_t(image.width)) / 2;
    const std::size_t rowBytes = std::size_t(image.width) * 4;
    for (std::size_t y = 0; y < std::size_t(image.height); ++y)
        std::copy_n(image.rgba.data() + y * rowBytes, rowBytes, out.rgba.data() + ((offset + y) * side + offset) * 4);
    return out;
}

// Characters that would end or change an HTML attribute's value.
std::string AttributeText(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string HeadLines(const std::string& prefix, bool withSvg)
{
    // A folder's prefix ends in its slash; an empty one leaves the names relative.
    const std::string base = AttributeText(prefix.empty() || prefix.back() == '/' ? prefix : prefix + "/");
    std::string lines = "<link rel=\"icon\" href=\"" + base + kSetIcoName + "\" sizes=\"32x32\">\n";
    if (withSvg)
        lines += "<link rel=\"icon\" href=\"" + base + kSetSvgName + "\" type=\"image/svg+xml\">\n";
    for (const SetPng& png : kSetPngs)
        if (png.headRel)
            lines += "<link rel=\"" + std::string(png.headRel) + "\" href=\"" + base + png.name + "\">\n";
    lines += "<link rel=\"manifest\" href=\"" + base + kSetManifestName + "\">\n";
    return lines;
}

} // namespace

std::int64_t MaskContentEdge(std::int64_t edge)
{
    return std::llround(double(edge) * kMaskSafeZone);
}

FaviconSet MakeFaviconSet(const FaviconSetRequest& request)
{
    // Every PNG's edge, the mask's picture at its safe zone's; then the
    // .ico's, unless the small picture draws them.
    std::vector<std::int64_t> edges;
    edges.reserve(kSetPngs.size() + kSetIcoEdges.size());
    for (const SetPng& png : kSetPngs)
        edges.push_back(png.maskable ? MaskContentEdge(png.edge) : png.edge);
    if (!request.small)
        edges.insert(edges.end(), kSetIcoEdges.begin(), kSetIcoEdges.end());
    Drawn large = DrawAt(request.picture, request, edges);
    Drawn small = request.small ? DrawAt(*request.small, request, {kSetIcoEdges.begin(), kSetIcoEdges.end()})
                                : Drawn{{large.images.begin() + kSetPngs.size(), large.images.end()},
                                        large.size,
                                        {large.scaledUp.begin() + kSetPngs.size(), large.scaledUp.end()},
                                        std::nullopt};

    FaviconSet set;
    ScaledUp largeScaledUp{request.picture, large.size, {}};
    std::vector<std::optional<RgbaImage>> icoPixels(small.images.begin(), small.images.end());
    constexpr std::uint8_t k32Bits = *DepthCodeForBits(32);
    const std::optional<std::vector<std::uint8_t>> ico = IconSetBytes(MakeIcons(icoPixels, k32Bits), k32Bits);
    if (!ico)
        throw InvalidImageSize();
    set.files.push_back({kSetIcoName, *ico});
    const bool smallScaledUp = std::find(small.scaledUp.begin(), small.scaledUp.end(), true) != small.scaledUp.end();
    if (smallScaledUp && request.small)
        set.scaledUp.push_back({*request.small, small.size, {kSetIcoName}});
    else if (smallScaledUp)
        largeScaledUp.files.push_back(kSetIcoName);
    if (large.svgDocument)
        set.files.push_back({kSetSvgName, *large.svgDocument});
    for (std::size_t k = 0; k < kSetPngs.size(); ++k) {
        const SetPng& png = kSetPngs[k];
        RgbaImage image = std::move(large.images[k]);
        if (png.maskable)
            image = Centred(image, png.edge);
        if (png.opaque)
            image = OnBackground(std::move(image), request.background);
        set.files.push_back({png.name, EncodePng(image)});
        if (large.scaledUp[k])
            largeScaledUp.files.push_back(png.name);
        ThrowIfInterrupted();
    }
    if (!largeScaledUp.files.empty())
        set.scaledUp.insert(set.scaledUp.begin(), std::move(largeScaledUp));
    const std::string name = request.name.value_or(request.picture.stem().string());
    const std::string manifest = WebManifest(name, request.background);
    set.files.push_back({kSetManifestName, {manifest.begin(), manifest.end()}});
    set.headLines = HeadLines(request.hrefPrefix, large.svgDocument.has_value());
    return set;
}

} // namespace bqw
