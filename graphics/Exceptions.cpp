/*
 * Builds the texts of the graphics exceptions, with file names given as full paths.
 */
#include "graphics/Exceptions.h"

#include <cstring>
#include <filesystem>

namespace bqw {

EJPEG::EJPEG(int code) : Exception("JPEG error #" + std::to_string(code)), code_(code) {}

std::string SystemErrorText(int errnum)
{
    return std::strerror(errnum);
}

namespace {

// File names in messages are full paths, however the file was named.
std::string FullPath(std::string_view path)
{
    // When the path cannot be made absolute, the message keeps it as given. Otherwise
    // lexically_normal drops . and .. parts, so /tmp/a/../b.ico reads /tmp/b.ico.
    std::error_code ec;
    const auto full = std::filesystem::absolute(std::filesystem::path(path), ec);
    return ec ? std::string(path) : full.lexically_normal().string();
}

} // namespace

EFOpenError OpenError(std::string_view path, int errnum)
{
    return EFOpenError("Cannot open file \"" + FullPath(path) + "\". " + SystemErrorText(errnum));
}

EFCreateError CreateError(std::string_view path, int errnum)
{
    return EFCreateError("Cannot create file \"" + FullPath(path) + "\". " + SystemErrorText(errnum));
}

EInvalidOperation InvalidImageSize()
{
    return EInvalidOperation("Invalid image size");
}

std::string DisplayText(std::string_view message)
{
    std::string text(message);
    // Only a message ending in a byte above '.' gets a period: "Invalid image size" gains one,
    // while a message ending in '.' or ')' does not.
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.')
        text += '.';
    return text;
}

} // namespace bqw
