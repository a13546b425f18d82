// Icons and metafiles are pictures the requests know but cannot render: the
// file is loaded and its header must be sound, then it is refused as a picture
// that cannot become a bitmap.
#pragma once

#include <filesystem>

namespace bqw {

// Throws EInvalidGraphic("Icon image is not valid") when the icon directory is
// not sound, else EConvertError.
[[noreturn]] void RefuseIconPicture(const std::filesystem::path& picture);

// Throws EInvalidGraphic("Metafile is not valid") when the file is neither a
// placeable nor a plain Windows metafile nor an enhanced metafile, else EConvertError.
[[noreturn]] void RefuseMetafilePicture(const std::filesystem::path& picture);

} // namespace bqw
