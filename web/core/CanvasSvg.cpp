// The SVG renderer of the WebAssembly module (graphics/SvgRenderer.h's class,
// in place of librsvg's): the page draws an SVG on its canvas, which is what a
// browser shows of icon.svg, and hands the drawings in.
//
// The module cannot call the page while it works (it runs in a worker, and a
// canvas draws SVG on the page's thread alone), so a set is made in two calls.
// The page first gives the picture and its size as the browser takes it (the
// file "size" beside it: "width height" in CSS pixels). Each drawing the set
// asks for that is not there yet is noted, one JSON line each, in
// PICTURE.wanted, and stands empty; the binding (web/core/Binding.cpp) then
// answers with the list instead of a set. The page draws them and calls again,
// with each drawing as raw RGBA in PICTURE.drawn/FILE, and the set is made of
// them. Without a size, as in Node, an SVG is refused.
#include "base/Exceptions.h"
#include "base/FileData.h"
#include "graphics/SvgRenderer.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace bqw {

struct SvgRenderer::State {
    std::filesystem::path path;
    std::vector<std::uint8_t> document;
};

namespace {

EInvalidGraphic SvgError(const std::string& reason)
{
    return EInvalidGraphic("SVG error: " + reason);
}

std::filesystem::path Drawings(const std::filesystem::path& picture)
{
    return picture.string() + ".drawn";
}

// The drawing's file name: its size and placement, exactly.
std::string DrawingName(std::int32_t width, std::int32_t height, const Placement& placement)
{
    char name[160];
    std::snprintf(name, sizeof name, "%dx%d@%.17g,%.17g,%.17gx%.17g", width, height, placement.x, placement.y,
                  placement.width, placement.height);
    return name;
}

} // namespace

SvgRenderer::SvgRenderer(const std::filesystem::path& path) : state_(std::make_unique<State>())
{
    state_->path = path;
    state_->document = ReadWholeFile(path);
    if (state_->document.size() > kMaxFileBytes)
        throw SvgError("the file is larger than " + std::to_string(kMaxFileBytes >> 20) + " MB");
    if (state_->document.size() >= 2 && state_->document[0] == 0x1f && state_->document[1] == 0x8b)
        throw SvgError("a compressed SVG (.svgz) is drawn here only once it is unpacked");
    std::ifstream size(Drawings(path) / "size");
    if (!size)
        throw SvgError("SVG pictures are drawn by the page's canvas, which gives none here");
    if (!(size >> width_ >> height_) || !(width_ > 0) || !(height_ > 0))
        throw SvgError("the picture's size is empty or invalid");
}

SvgRenderer::~SvgRenderer() = default;

RgbaImage SvgRenderer::render(std::int32_t width, std::int32_t height, const Placement& placement) const
{
    RgbaImage image{width, height, std::vector<std::uint8_t>(std::size_t(width) * std::size_t(height) * 4, 0)};
    const std::string name = DrawingName(width, height, placement);
    std::ifstream drawn(Drawings(state_->path) / name, std::ios::binary);
    if (!drawn) {
        const nlohmann::json wanted{{"file", name},
                                    {"width", width},
                                    {"height", height},
                                    {"placement", {placement.x, placement.y, placement.width, placement.height}}};
        std::ofstream(state_->path.string() + ".wanted", std::ios::app) << wanted.dump() << '\n';
        return image;
    }
    drawn.read(reinterpret_cast<char*>(image.rgba.data()), std::streamsize(image.rgba.size()));
    if (drawn.gcount() != std::streamsize(image.rgba.size()) || drawn.peek() != std::char_traits<char>::eof())
        throw SvgError("the page's drawing at " + std::to_string(width) + " x " + std::to_string(height) +
                       " has the wrong size");
    return image;
}

const std::vector<std::uint8_t>& SvgRenderer::document() const
{
    return state_->document;
}

} // namespace bqw
