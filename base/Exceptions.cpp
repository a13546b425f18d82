/*
 * Builds the user-facing texts of the exceptions: file errors name the full path and the system's
 * wording for errno, and DisplayText finishes any message for a message box.
 */
#include "base/Exceptions.h"

#include <filesystem>
#include <system_error>
#include <utility>

namespace bqw {

// The message shows only libjpeg's number.
EJPEG::EJPEG(int code, std::string libraryText)
    : Exception("JPEG error #" + std::to_string(code)), code_(code), libraryText_(std::move(libraryText))
{
}

std::string SystemErrorText(int errnum)
{
    // std::error_category::message is thread-safe, unlike strerror; the text is the same.
    return std::generic_category().message(errnum);
}

std::string CannotCreateMessage(std::string_view shownPath, int errnum)
{
    return "Cannot create file \"" + std::string(shownPath) + "\". " + SystemErrorText(errnum);
}

namespace {

// File names in messages are full paths, however the file was named.
std::string FullPath(std::string_view path)
{
    // If no absolute path can be formed, the path is shown as given; otherwise a/../b.jpg run from
    // /tmp reads /tmp/b.jpg.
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
    return EFCreateError(CannotCreateMessage(FullPath(path), errnum));
}

EInvalidOperation InvalidImageSize()
{
    return EInvalidOperation("Invalid image size");
}

EInvalidImageSize::EInvalidImageSize(std::string help) : EInvalidOperation(InvalidImageSize()), help_(std::move(help)) {}

std::string DisplayText(std::string_view message)
{
    std::string text(message);
    // 'e' is above '.', so "Invalid image size" gets a final stop; a message that already ends in
    // '.' or ')' is left as it is.
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.')
        text += '.';
    return text;
}

} // namespace bqw
