/*
 * Maps a file name's extension to a picture kind and opens the matching decoder. The extension is
 * cut after the last dot of the file name, lowered in ASCII and looked up. RequestedKind adds the
 * window's refusal of PNG and turns any unknown extension into an error that quotes the extension
 * as written. OpenPicture then builds the decoder for the kind, and hands icons and metafiles to
 * their refusal functions.
 */
#include "render/OpenPicture.h"

#include "graphics/BmpReader.h"
#include "graphics/Exceptions.h"
#include "graphics/JpegDecoder.h"
#include "graphics/PngDecoder.h"
#include "icons/UnrenderablePictures.h"

#include <stdexcept>
#include <string>

namespace bqw {
namespace {

// The extension after the last dot of the file name, without the dot, as written.
std::string Extension(const std::filesystem::path& path)
{
    // Only the file name is searched, so a dot in a folder name never counts; a name without a dot
    // has no extension.
    const std::string name = path.filename().string();
    const auto dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

// Only A to Z change, so the result is the same in every locale and bytes outside ASCII stay as
// they are.
std::string LowerAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return text;
}

std::optional<PictureKind> KindOfExtension(const std::string& lower)
{
    if (lower == "jpg" || lower == "jpeg")
        return PictureKind::Jpeg;
    if (lower == "bmp")
        return PictureKind::Bitmap;
    if (lower == "png")
        return PictureKind::Png;
    if (lower == "ico")
        return PictureKind::Icon;
    if (lower == "wmf" || lower == "emf")
        return PictureKind::Metafile;
    return std::nullopt;
}

} // namespace

std::optional<PictureKind> PictureKindOf(const std::filesystem::path& picture)
{
    return KindOfExtension(LowerAscii(Extension(picture)));
}

PictureKind RequestedKind(const std::filesystem::path& picture, PngPictures png)
{
    const std::optional<PictureKind> kind = PictureKindOf(picture);
    if (!kind || (*kind == PictureKind::Png && png == PngPictures::Refused))
        throw EInvalidGraphic("Unknown picture file extension (." + Extension(picture) + ")");
    return *kind;
}

std::unique_ptr<PictureDecoder> OpenPicture(const std::filesystem::path& picture, PictureKind kind)
{
    switch (kind) {
    case PictureKind::Jpeg: return std::make_unique<JpegDecoder>(picture);
    case PictureKind::Bitmap: return std::make_unique<BmpFileReader>(picture);
    case PictureKind::Png: return std::make_unique<PngDecoder>(picture);
    case PictureKind::Icon: RefuseIconPicture(picture);
    case PictureKind::Metafile: RefuseMetafilePicture(picture);
    }
    throw std::logic_error("OpenPicture: no decoder for the kind");
}

} // namespace bqw
