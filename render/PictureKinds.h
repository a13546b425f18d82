// The one table of picture kinds: a picture's kind comes from its file name's
// extension alone, and each raster kind has its decoder. A new raster kind is
// one row in kPictureKinds (PictureKinds.cpp) and its decoder
// (graphics/PictureDecoder.h), made in OpenPicture. SVG, the one vector kind,
// has no rows to decode: render/Picture opens it as a drawing
// (graphics/SvgRenderer.h), which render/IconRequest draws at each size.
#pragma once

#include "base/Exceptions.h"
#include "graphics/PictureDecoder.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace bqw {

// .ico and .wmf/.emf are known but cannot be rendered.
enum class PictureKind { Jpeg, Bitmap, Png, Svg, Icon, Metafile };

// Who asks for a picture: the window takes JPEG and bitmap pictures alone, the
// headless command more.
enum class Requester { Window, Command };

// Who renders a kind. Icons and metafiles are known so that both requests
// refuse them as the pictures they are, not as unknown extensions.
enum class RenderedBy { Everyone, CommandOnly, Nobody };

struct PictureKindRow {
    std::string_view extension; // lower case, without the dot
    PictureKind kind;
    RenderedBy renderedBy;
};

// Every extension that names a kind; those that everyone renders come first,
// in the order the window's open dialog lists them.
std::span<const PictureKindRow> PictureKindRows();

// Whether the file name's extension, after its last dot, is lower (given in
// lower case) in any letter case.
bool ExtensionIs(const std::filesystem::path& file, std::string_view lower);

// The kind of picture as the requester takes it. Throws
// UnknownPictureExtension for an extension it does not take.
PictureKind RequestedKind(const std::filesystem::path& picture, Requester requester);

// EInvalidGraphic("Unknown picture file extension (.ext)"), the extension as
// written.
EInvalidGraphic UnknownPictureExtension(const std::filesystem::path& picture);

// When the picture's first bytes show another kind of picture than its
// extension names: a line that says what it holds, and the extension to
// give it if the command takes that kind ("The file holds a PNG picture,
// not a JPEG one: name it .png."). Nothing when they agree, when the content
// is not recognised, or when the file cannot be read.
std::optional<std::string> ContentMismatch(const std::filesystem::path& picture);

// The extension of a kind the command renders that a picture's first bytes
// (up to 512) show it to be; nothing for any other content.
std::optional<std::string_view> ExtensionOfContent(std::span<const std::uint8_t> head);

// The decoder of picture as the kind, its header read and checked: each
// decoder's failures to open or read it. Icons and metafiles are refused as
// icons/UnrenderablePictures.h says; an SVG has no decoder (logic_error).
std::unique_ptr<PictureDecoder> OpenPicture(const std::filesystem::path& picture, PictureKind kind);

} // namespace bqw
