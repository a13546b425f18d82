#include "render/FaviconSet.h"

#include "base/Exceptions.h"
#include "base/FileData.h"
#include "base/Interrupts.h"
#include "base/Limits.h"
#include "graphics/PngBatch.h"
#include "graphics/SvgRenderer.h"
#include "icons/DepthCodes.h"
#include "icons/IcoWriter.h"
#include "render/ColourSchemeSvg.h"
#include "render/IconRequest.h"
#include "render/MaskFit.h"
#include "render/Picture.h"
#include "render/WebManifest.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>

namespace bqw {
namespace {

// What a picture gives at each edge asked of it.
struct Drawn {
    std::vector<RgbaImage> images;
    ShownSize size;
    std::vector<bool> scaledUp;
    std::optional<std::vector<std::uint8_t>> svgDocument;
};

// How a picture is taken: fitted and scaled as the request says, or pixel
// for pixel at the one edge it is of.
enum class Taking { Fitted, Exact };

Drawn DrawAt(const std::filesystem::path& picture, const FaviconSetRequest& set, std::vector<std::int64_t> edges,
             Taking taking = Taking::Fitted)
{
    IconRequest request;
    request.edges = std::move(edges);
    request.requester = Requester::Command;
    request.filter = taking == Taking::Exact ? Filter::Point : Filter::Box;
    request.fit = set.fit;
    request.orient = set.orient;
    request.linear = set.linear && taking == Taking::Fitted;
    request.upscale = true;
    request.shareDrawings = true;
    Picture opened(picture, request.requester, request.orient);
    if (taking == Taking::Exact && !opened.drawing()) {
        const std::int64_t edge = request.edges.front();
        const auto [width, height] = opened.shownSize();
        if (width != edge || height != edge)
            throw EInvalidOperation(picture.string() + " is " + std::to_string(width) + " x " +
                                    std::to_string(height) + " pixels, not " + std::to_string(edge) + " x " +
                                    std::to_string(edge) + ": a picture given for one size of favicon.ico is used "
                                    "pixel for pixel (give it without " + std::to_string(edge) +
                                    "= to have it scaled)");
    }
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

// The set's PNG that shows the picture at kSetSchemeEdge as it is, whose
// bytes a raster picture's face of icon.svg is.
constexpr std::size_t SchemePng()
{
    for (std::size_t k = 0; k < kSetPngs.size(); ++k)
        if (kSetPngs[k].edge == kSetSchemeEdge && !kSetPngs[k].opaque)
            return k;
    return kSetPngs.size();
}
static_assert(SchemePng() < kSetPngs.size());

// A picture as a face of icon.svg: an SVG's document, bounded, or the PNG
// of its pixels at kSetSchemeEdge.
std::vector<std::uint8_t> FaceBytes(const std::filesystem::path& picture, const Drawn& drawn,
                                    const std::vector<std::uint8_t>& png)
{
    if (!drawn.svgDocument)
        return png;
    if (drawn.svgDocument->size() > limits::kMaxSchemeSvgBytes)
        throw EPictureTooLarge(picture.string() + " is " + std::to_string(drawn.svgDocument->size()) +
                               " bytes of SVG: icon.svg holds it beside the other colour scheme's picture, and "
                               "each may be at most 1 MiB there");
    return *drawn.svgDocument;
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

// A PNG's line of the head: an icon typed and sized (which checkers and
// Google Search want), any other rel as it is.
std::string PngLine(std::string_view rel, std::optional<std::int64_t> iconEdge, const std::string& href)
{
    if (!iconEdge)
        return "<link rel=\"" + std::string(rel) + "\" href=\"" + href + "\">\n";
    const std::string sizes = std::to_string(*iconEdge) + "x" + std::to_string(*iconEdge);
    return "<link rel=\"icon\" type=\"image/png\" sizes=\"" + sizes + "\" href=\"" + href + "\">\n";
}


std::string HeadLines(const std::string& prefix, bool withSvg, const Manifest& manifest)
{
    // A folder's prefix ends in its slash; an empty one leaves the names relative.
    const std::string base = AttributeText(prefix.empty() || prefix.back() == '/' ? prefix : prefix + "/");
    // The type names the .ico for checkers that count only a typed or
    // "shortcut" icon as one; its sizes keep Chromium from preferring it to
    // the SVG, as it prefers an icon of sizes "any".
    std::string lines = "<link rel=\"icon\" href=\"" + base + kSetIcoName + "\" sizes=\"32x32\" type=\"image/x-icon\">\n";
    if (withSvg)
        lines += "<link rel=\"icon\" href=\"" + base + kSetSvgName + "\" type=\"image/svg+xml\">\n";
    for (const SetPng& png : kSetPngs) {
        if (!png.headRel)
            continue;
        const std::string_view rel = png.headRel;
        lines += PngLine(rel, rel == "icon" ? std::optional(png.edge) : std::nullopt, base + png.name);
    }
    lines += "<link rel=\"manifest\" href=\"" + base + kSetManifestName + "\">\n";
    lines += "<meta name=\"apple-mobile-web-app-title\" content=\"" + AttributeText(manifest.shortName) + "\">\n";
    lines += "<meta name=\"theme-color\" content=\"" + AttributeText(manifest.themeColour) + "\">\n";
    return lines;
}

// The text of the manifest already in folder, or nothing. One larger than
// any real manifest is refused before it is read.
std::optional<std::string> ManifestIn(const std::optional<std::filesystem::path>& folder)
{
    if (!folder)
        return std::nullopt;
    const std::filesystem::path path = *folder / kSetManifestName;
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, error)))
        return std::nullopt;
    std::uint64_t size = 0;
    const UniqueFd fd = OpenRegularFile(path, &size);
    if (size > limits::kMaxManifestBytes)
        throw EInvalidGraphic(path.string() + " is larger than 1 MiB, which no manifest is: remove it, and the set makes a new one");
    std::string text(std::size_t(size), '\0');
    ReadExactlyAt(fd.get(), 0, std::span(reinterpret_cast<std::uint8_t*>(text.data()), text.size()));
    return text;
}

// The further picture drawn as DrawAt draws it; its failure (but an
// interrupt) nested in an EFurtherPicture that names it.
Drawn DrawFurther(const std::string& which, const std::filesystem::path& picture, const FaviconSetRequest& request,
                  std::vector<std::int64_t> edges, Taking taking = Taking::Fitted)
{
    try {
        return DrawAt(picture, request, std::move(edges), taking);
    } catch (const EInterrupted&) {
        throw;
    } catch (const Exception&) {
        std::throw_with_nested(EFurtherPicture("(of " + which + ": " + picture.string() + ")"));
    }
}

} // namespace

ReportedFailure UnwrapFurtherPicture(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const EFurtherPicture& further) {
        try {
            std::rethrow_if_nested(further);
        } catch (...) {
            return {std::current_exception(), further.what()};
        }
    } catch (...) {
    }
    return {error, std::nullopt};
}

std::vector<std::filesystem::path> SetPictures(const FaviconSetRequest& request)
{
    std::vector<std::filesystem::path> pictures{request.picture};
    if (request.small)
        pictures.push_back(*request.small);
    for (const auto& [edge, picture] : request.smallAt)
        pictures.push_back(picture);
    if (request.dark)
        pictures.push_back(*request.dark);
    return pictures;
}

FaviconSet MakeFaviconSet(const FaviconSetRequest& request)
{
    // Every PNG's edge once (the mask is made of the picture drawn at its
    // edge, which a plain PNG of that edge shows too), and where each PNG
    // finds its image among them; then the .ico's edges that no small
    // picture draws.
    std::vector<std::int64_t> edges;
    edges.reserve(kSetPngs.size() + kSetIcoEdges.size());
    std::array<std::size_t, kSetPngs.size()> drawnAt{};
    for (std::size_t k = 0; k < kSetPngs.size(); ++k) {
        drawnAt[k] = std::size_t(std::find(edges.begin(), edges.end(), kSetPngs[k].edge) - edges.begin());
        if (drawnAt[k] == edges.size())
            edges.push_back(kSetPngs[k].edge);
    }
    const std::size_t pngEdges = edges.size();
    // Which picture draws each of the .ico's edges, and how.
    struct IcoDrawer {
        const std::filesystem::path* picture;
        Taking taking;
        std::vector<std::size_t> slots; // of kSetIcoEdges
        std::string which;              // of a further picture, as EFurtherPicture names it
    };
    std::vector<IcoDrawer> drawers{{&request.picture, Taking::Fitted, {}, {}}};
    if (request.small)
        drawers.push_back({&*request.small, Taking::Fitted, {}, "the small picture"});
    for (std::size_t k = 0; k < kSetIcoEdges.size(); ++k) {
        const auto own = request.smallAt.find(kSetIcoEdges[k]);
        if (own != request.smallAt.end())
            drawers.push_back({&own->second, Taking::Exact, {k},
                               "the picture for " + std::to_string(kSetIcoEdges[k]) + " x " +
                                   std::to_string(kSetIcoEdges[k])});
        else
            drawers[request.small ? 1 : 0].slots.push_back(k);
    }
    for (const std::size_t k : drawers[0].slots)
        edges.push_back(kSetIcoEdges[k]);
    Drawn large = DrawAt(request.picture, request, edges);

    FaviconSet set;
    const Rgb backing = request.background.value_or(kWhite);
    ScaledUp largeScaledUp{request.picture, large.size, {}};
    std::vector<std::optional<RgbaImage>> icoPixels(kSetIcoEdges.size());
    for (std::size_t i = 0; i < drawers.size(); ++i) {
        const IcoDrawer& drawer = drawers[i];
        if (drawer.slots.empty())
            continue;
        std::vector<std::int64_t> icoEdges;
        for (const std::size_t k : drawer.slots)
            icoEdges.push_back(kSetIcoEdges[k]);
        Drawn small = i == 0 ? Drawn{{large.images.begin() + std::ptrdiff_t(pngEdges), large.images.end()},
                                     large.size,
                                     {large.scaledUp.begin() + std::ptrdiff_t(pngEdges), large.scaledUp.end()},
                                     std::nullopt}
                             : DrawFurther(drawer.which, *drawer.picture, request, icoEdges, drawer.taking);
        for (std::size_t j = 0; j < drawer.slots.size(); ++j)
            icoPixels[drawer.slots[j]] = std::move(small.images[j]);
        if (std::find(small.scaledUp.begin(), small.scaledUp.end(), true) == small.scaledUp.end())
            continue;
        if (i == 0)
            largeScaledUp.files.push_back(kSetIcoName);
        else
            set.scaledUp.push_back({*drawer.picture, small.size, {kSetIcoName}});
    }
    constexpr std::uint8_t k32Bits = *DepthCodeForBits(32);
    const std::optional<std::vector<std::uint8_t>> ico = IconSetBytes(MakeIcons(icoPixels, k32Bits), k32Bits);
    if (!ico)
        throw InvalidImageSize();
    set.files.push_back({kSetIcoName, *ico});
    // The masks first, as they only read their drawn image; then each other
    // PNG takes its own, or a copy while a later one needs it too.
    std::vector<RgbaImage> pngImages(kSetPngs.size());
    for (std::size_t k = 0; k < kSetPngs.size(); ++k)
        if (kSetPngs[k].maskable)
            pngImages[k] = MaskableIcon(large.images[drawnAt[k]], std::int32_t(kSetPngs[k].edge), backing);
    for (std::size_t k = 0; k < kSetPngs.size(); ++k) {
        const SetPng& png = kSetPngs[k];
        if (!png.maskable) {
            bool neededLater = false;
            for (std::size_t j = k + 1; j < kSetPngs.size(); ++j)
                neededLater = neededLater || (!kSetPngs[j].maskable && drawnAt[j] == drawnAt[k]);
            RgbaImage image = neededLater ? large.images[drawnAt[k]] : std::move(large.images[drawnAt[k]]);
            pngImages[k] = png.opaque ? OnBackground(std::move(image), backing) : std::move(image);
        }
        if (large.scaledUp[drawnAt[k]])
            largeScaledUp.files.push_back(png.name);
    }
    std::vector<std::vector<std::uint8_t>> pngs = EncodePngs(pngImages);
    for (std::size_t k = 0; k < kSetPngs.size(); ++k)
        set.files.push_back({kSetPngs[k].name, std::move(pngs[k])});
    if (!largeScaledUp.files.empty())
        set.scaledUp.insert(set.scaledUp.begin(), std::move(largeScaledUp));
    // icon.svg, after the .ico: the picture itself, or both schemes' pictures.
    const auto svgAt = set.files.begin() + 1;
    if (request.dark) {
        Drawn dark = DrawFurther("the dark picture", *request.dark, request, {kSetSchemeEdge});
        if (dark.scaledUp.front())
            set.scaledUp.push_back({*request.dark, dark.size, {kSetSvgName}});
        const std::vector<std::uint8_t> light = FaceBytes(request.picture, large, set.files[1 + SchemePng()].bytes);
        const std::vector<std::uint8_t> shade = FaceBytes(*request.dark, dark, EncodePng(dark.images.front()));
        const auto kind = [](const Drawn& d) { return d.svgDocument ? SchemeFace::Kind::Svg : SchemeFace::Kind::Png; };
        set.files.insert(svgAt, {kSetSvgName, ColourSchemeSvg({kind(large), light}, {kind(dark), shade}, kSetSchemeEdge)});
    } else if (large.svgDocument) {
        set.files.insert(svgAt, {kSetSvgName, *large.svgDocument});
    }
    const bool withSvg = large.svgDocument || request.dark;
    ManifestFields fields;
    fields.name = request.name;
    fields.fallbackName = request.picture.stem().string();
    fields.backgroundColour = request.background;
    fields.hrefPrefix = request.hrefPrefix;
    fields.shortName = request.shortName;
    fields.themeColour = request.themeColour;
    fields.startUrl = request.startUrl;
    const Manifest manifest =
        WebManifest(fields, ManifestIn(request.folder),
                    request.folder ? (*request.folder / kSetManifestName).string() : std::string(kSetManifestName));
    set.files.push_back({kSetManifestName, {manifest.text.begin(), manifest.text.end()}});
    set.headLines = HeadLines(request.hrefPrefix, withSvg, manifest);
    std::error_code error;
    if (!withSvg && request.folder && std::filesystem::exists(*request.folder / kSetSvgName, error))
        set.stale.push_back(kSetSvgName);
    return set;
}

} // namespace bqw
