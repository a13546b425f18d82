// Pictures for the window. The preview icon and the window icon are read with
// the core's icon reader; the dialogs' previews follow the core's choice of
// picture kind and its header checks, and shrink large JPEG pictures as libjpeg
// decodes them (through Qt's JPEG reader), so that a preview costs little.
#pragma once

#include "graphics/Bitmap.h"
#include "icons/IcoReader.h"

#include <QImage>
#include <QString>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

// Makes the artwork compiled into the program (the glyphs, the window icon)
// reachable under ":/artwork/"; the form and the program block both need it.
void LoadArtwork();

namespace bqw::window {

// A 24-bit bitmap as an opaque QImage.
QImage ToImage(const Bitmap& bitmap);

// One icon image as it is drawn (IcoImagePixels): its colours where the mask
// is clear, transparent where a mask bit is set. A 32-bit image whose fourth
// bytes are not all zero is drawn through them instead, as Windows draws such
// icons.
QImage ToImage(const IcoImage& image);

// The first image of the icon file data. Throws EInvalidGraphic for anything
// that is no icon.
QImage ReadIconImage(std::span<const std::uint8_t> file);

// An icon file's first image and the bits per pixel it is stored at.
struct IconPicture {
    QImage image;
    int bitCount = 0;
};
IconPicture ReadIconPicture(const std::filesystem::path& path);

// What a screen reader says the icon is: "16 x 16 icon, 24 bits".
QString IconDescription(const IconPicture& icon);

// A picture shrunk to fit a square box (never enlarged), and its own size.
struct FittedPicture {
    QSize size;
    QImage image;
};

// Reads the picture at path, a JPEG or a Windows bitmap by extension as the
// core decides it, shrunk to fit a box x box square. A JPEG is decoded at
// about the size it is shown at (libjpeg's scaled decoding), after its header
// has passed the core's size check; a bitmap is read by the core's reader.
// Throws for anything that is not such a picture, without blocking on a FIFO
// or device.
FittedPicture ReadFittedPicture(const std::filesystem::path& path, int box);

// A glyph from the artwork, its bottom-left pixel's colour made transparent.
QImage GlyphImage(const QString& resource);

// The window icon, from the artwork's icon file.
QImage MainIconImage();

} // namespace bqw::window
