#include "render/FaviconRequest.h"

#include "graphics/Exceptions.h"
#include "icons/DepthCodes.h"
#include "render/IconRequest.h"
#include "render/OpenPicture.h"

#include <memory>

namespace bqw {
namespace {

// One downscaler per edge, fed from one pass over the picture. The check of
// the icon's size comes after the picture has been decoded, as in the
// window's request, so that a damaged picture reports its damage first.
class Downscalers {
public:
    Downscalers(const FaviconChoice& choice, std::int32_t width, std::int32_t height)
    {
        for (const std::int32_t edge : choice.edges)
            if (edge < 1 || edge > width || edge > height)
                usable_ = false;
        if (!usable_)
            return;
        for (const std::int32_t edge : choice.edges)
            scalers_.emplace_back(edge, choice.filter, width, height);
        for (std::int32_t y = 0; y < height; ++y)
            if (wants(y))
                rows_.push_back(y);
    }

    // The picture rows that some edge needs, ascending.
    const std::vector<std::int32_t>& rows() const { return rows_; }

    bool wants(std::int32_t y) const
    {
        for (const Downscaler& s : scalers_)
            if (s.wants(y))
                return true;
        return false;
    }

    void take(std::int32_t y, const std::uint8_t* pixels, int channels)
    {
        for (Downscaler& s : scalers_)
            s.take(y, pixels, channels);
    }

    std::vector<RgbaImage> results()
    {
        if (!usable_)
            throw InvalidImageSize();
        std::vector<RgbaImage> images;
        for (Downscaler& s : scalers_)
            images.push_back(std::move(s).result());
        return images;
    }

private:
    bool usable_ = true;
    std::vector<Downscaler> scalers_;
    std::vector<std::int32_t> rows_;
};

std::vector<RgbaImage> Downscale(PictureDecoder& decoder, const FaviconChoice& choice)
{
    Downscalers scalers(choice, decoder.width(), decoder.height());
    const int channels = decoder.channels();
    decoder.decode(scalers.rows(), [&](std::int32_t y, const std::uint8_t* pixels) { scalers.take(y, pixels, channels); });
    return scalers.results();
}

// The picture the icons are made of: a bitmap under the point filter is read
// through its intermediate JPEG, as the window reads it.
std::unique_ptr<PictureDecoder> OpenSource(const std::filesystem::path& picture, const FaviconChoice& choice,
                                           ScratchFolder& scratch)
{
    const PictureKind kind = RequestedKind(picture, PngPictures::Taken);
    if (kind == PictureKind::Bitmap && choice.filter == Filter::Point)
        return OpenPicture(PrepareIconSource(picture, scratch), PictureKind::Jpeg);
    return OpenPicture(picture, kind);
}

} // namespace

std::vector<Icon> RenderFavicons(const std::filesystem::path& picture, const FaviconChoice& choice,
                                 ScratchFolder& scratch)
{
    const std::vector<RgbaImage> images = Downscale(*OpenSource(picture, choice, scratch), choice);
    std::vector<Icon> icons;
    for (const RgbaImage& image : images)
        icons.push_back(IconFromPixels(image, choice.depthCode));
    return icons;
}

Icon IconFromPixels(const RgbaImage& pixels, std::uint8_t depthCode)
{
    const bool keepAlpha = DepthOfCode(depthCode).bits == 32;
    Icon icon;
    icon.color = Bitmap(pixels.width, pixels.height);
    icon.mask = Bitmap(pixels.width, pixels.height, Bitmap::Format::Mono);
    if (keepAlpha)
        icon.alpha.resize(std::size_t(pixels.width) * std::size_t(pixels.height));
    const std::uint8_t* p = pixels.rgba.data();
    for (std::int32_t y = 0; y < pixels.height; ++y) {
        std::uint8_t* row = icon.color->rowData(y);
        for (std::int32_t x = 0; x < pixels.width; ++x, p += 4, row += 3) {
            const std::uint8_t alpha = p[3];
            const bool transparent = keepAlpha ? alpha == 0 : alpha < kOpaqueFrom;
            if (transparent)
                icon.mask->setBit(x, y, true);
            if (keepAlpha)
                icon.alpha[std::size_t(y) * std::size_t(pixels.width) + std::size_t(x)] = alpha;
            if (keepAlpha || !transparent) {
                row[0] = p[0];
                row[1] = p[1];
                row[2] = p[2];
            } // else black, as the bitmap starts
        }
    }
    return icon;
}

} // namespace bqw
