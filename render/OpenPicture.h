// The one place that knows the picture kinds: a picture's kind comes from its
// file name's extension alone, and each kind has its decoder. A new kind is one
// decoder (graphics/PictureDecoder.h) and one line in KindOfExtension and in
// OpenPicture.
#pragma once

#include "graphics/PictureDecoder.h"

#include <filesystem>
#include <memory>
#include <optional>

namespace bqw {

// .jpg/.jpeg, .bmp and .png; .ico and .wmf/.emf are known but cannot be rendered.
enum class PictureKind { Jpeg, Bitmap, Png, Icon, Metafile };

// The kind that the extension after the last dot of the file name names, in
// any letter case; nothing for any other extension or none.
std::optional<PictureKind> PictureKindOf(const std::filesystem::path& picture);

// The window renders JPEG and bitmap pictures alone; the headless command PNG
// pictures too.
enum class PngPictures { Refused, Taken };

// The kind of picture as a request takes it. Throws EInvalidGraphic("Unknown
// picture file extension (.ext)"), the extension as written, for the others.
PictureKind RequestedKind(const std::filesystem::path& picture, PngPictures png);

// The decoder of picture as the kind, its header read and checked: each
// decoder's failures to open or read it. Icons and metafiles are refused as
// icons/UnrenderablePictures.h says.
std::unique_ptr<PictureDecoder> OpenPicture(const std::filesystem::path& picture, PictureKind kind);

} // namespace bqw
