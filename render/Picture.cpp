/*
 * Opens the picture once and keeps its kind, its decoder or SVG drawing, the EXIF orientation when
 * orient asks for it, and its shown size.
 */
#include "render/Picture.h"

#include "graphics/ExifOrientation.h"
#include "render/Orientation.h"

#include <cmath>
#include <utility>

namespace bqw {

Picture::Picture(const std::filesystem::path& file, Requester requester, bool orient)
    : kind_(RequestedKind(file, requester)), orientation_(kUpright)
{
    // An SVG returns before any EXIF is read, so its orientation stays upright whatever orient
    // says.
    if (kind_ == PictureKind::Svg) {
        drawing_ = std::make_unique<SvgRenderer>(file);
        shown_ = {std::llround(drawing_->width()), std::llround(drawing_->height())};
        return;
    }
    decoder_ = OpenPicture(file, kind_);
    if (orient)
        if (const std::span<const std::uint8_t> exif = decoder_->exif(); !exif.empty())
            orientation_ = OrientationOfExif(exif);
    shown_ = {decoder_->width(), decoder_->height()};
    // Swapped sides turn a stored 640 by 480 picture into a shown 480 by 640.
    if (AxesOf(orientation_).swapsSides)
        std::swap(shown_.width, shown_.height);
}

} // namespace bqw
