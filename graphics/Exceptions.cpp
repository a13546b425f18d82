#include "graphics/Exceptions.h"

#include <cstring>

namespace bqw {

EJPEG::EJPEG(int code) : Exception("JPEG error #" + std::to_string(code)), code_(code) {}

std::string SystemErrorText(int errnum)
{
    return std::strerror(errnum);
}

EFOpenError OpenError(std::string_view path, int errnum)
{
    return EFOpenError("Cannot open file \"" + std::string(path) + "\". " + SystemErrorText(errnum));
}

EFCreateError CreateError(std::string_view path, int errnum)
{
    return EFCreateError("Cannot create file \"" + std::string(path) + "\". " + SystemErrorText(errnum));
}

std::string DisplayText(std::string_view message)
{
    std::string text(message);
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.')
        text += '.';
    return text;
}

} // namespace bqw
