#include "graphics/BmpReader.h"

#include "graphics/Exceptions.h"

namespace bqw {

Bitmap ReadBmp(std::span<const std::uint8_t> file)
{
    if (file.empty())
        return {};
    throw EInvalidGraphic("Bitmap image is not valid");
}

} // namespace bqw
