// Re-encodes a Windows bitmap file as a JPEG file at quality 90, so that bitmap
// pictures are rendered from the same kind of data as JPEG ones.
#pragma once

#include <filesystem>

namespace bqw {

// Reads the bitmap at bitmapPath (whatever its extension) and writes
// basePath + ".jpg". An empty bitmap leaves an empty file. Throws EFOpenError,
// EReadError, EInvalidGraphic, EFCreateError or EJPEG.
void ConvertBmpToJpeg(const std::filesystem::path& bitmapPath, const std::filesystem::path& basePath);

} // namespace bqw
