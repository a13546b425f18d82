#include "render/PictureKinds.h"

#include "graphics/BmpReader.h"
#include "graphics/JpegDecoder.h"
#include "graphics/PngDecoder.h"
#include "icons/UnrenderablePictures.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>

namespace bqw {
namespace {

constexpr std::array<PictureKindRow, 9> kPictureKinds = {{
    {"jpg", PictureKind::Jpeg, RenderedBy::Everyone},
    {"jpeg", PictureKind::Jpeg, RenderedBy::Everyone},
    {"bmp", PictureKind::Bitmap, RenderedBy::Everyone},
    {"png", PictureKind::Png, RenderedBy::CommandOnly},
    {"svg", PictureKind::Svg, RenderedBy::CommandOnly},
    {"svgz", PictureKind::Svg, RenderedBy::CommandOnly}, // gzip-compressed
    {"ico", PictureKind::Icon, RenderedBy::Nobody},
    {"wmf", PictureKind::Metafile, RenderedBy::Nobody},
    {"emf", PictureKind::Metafile, RenderedBy::Nobody},
}};

// The extension after the last dot of the file name, without the dot, as written.
std::string Extension(const std::filesystem::path& path)
{
    const std::string name = path.filename().string();
    const auto dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

// Only A to Z: file names are bytes, and no extension of ours has other letters.
bool SameLetters(std::string_view written, std::string_view lower)
{
    return std::equal(written.begin(), written.end(), lower.begin(), lower.end(), [](char w, char l) {
        return (w >= 'A' && w <= 'Z' ? char(w - 'A' + 'a') : w) == l;
    });
}

const PictureKindRow* RowOf(const std::filesystem::path& picture)
{
    const std::string extension = Extension(picture);
    for (const PictureKindRow& row : kPictureKinds)
        if (SameLetters(extension, row.extension))
            return &row;
    return nullptr;
}

} // namespace

std::span<const PictureKindRow> PictureKindRows()
{
    return kPictureKinds;
}

std::optional<PictureKind> PictureKindOf(const std::filesystem::path& picture)
{
    const PictureKindRow* row = RowOf(picture);
    return row ? std::optional(row->kind) : std::nullopt;
}

PictureKind RequestedKind(const std::filesystem::path& picture, Requester requester)
{
    const PictureKindRow* row = RowOf(picture);
    if (!row || (row->renderedBy == RenderedBy::CommandOnly && requester != Requester::Command))
        throw UnknownPictureExtension(picture);
    return row->kind;
}

EInvalidGraphic UnknownPictureExtension(const std::filesystem::path& picture)
{
    return EInvalidGraphic("Unknown picture file extension (." + Extension(picture) + ")");
}

std::unique_ptr<PictureDecoder> OpenPicture(const std::filesystem::path& picture, PictureKind kind)
{
    switch (kind) {
    case PictureKind::Jpeg: return std::make_unique<JpegDecoder>(picture);
    case PictureKind::Bitmap: return std::make_unique<BmpFileReader>(picture);
    case PictureKind::Png: return std::make_unique<PngDecoder>(picture);
    case PictureKind::Svg: break; // drawn, not decoded
    case PictureKind::Icon: RefuseIconPicture(picture);
    case PictureKind::Metafile: RefuseMetafilePicture(picture);
    }
    throw std::logic_error("OpenPicture: no decoder for the kind");
}

} // namespace bqw
