// Pictures for the window, made by the icon core rather than by Qt's image
// plugins: the preview icon and the window icon are read with the core's icon
// reader, the dialogs' previews are decoded with the core's JPEG and bitmap
// readers, so the window shows exactly what the core reads.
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

// One icon image as it is drawn: its colours where the mask is clear,
// transparent where a mask bit is set. A 32-bit image whose fourth bytes are
// not all zero is drawn through them instead, as Windows draws such icons.
QImage ToImage(const IcoImage& image);

// The first image of the icon file data. Throws EInvalidGraphic for anything
// that is no icon.
QImage ReadIconImage(std::span<const std::uint8_t> file);

// The first image of the icon file at path. Throws EFOpenError when it cannot be
// read, EInvalidGraphic when it is no icon.
QImage ReadIconFile(const std::filesystem::path& path);

// A JPEG picture or a Windows bitmap, by extension as the icon core decides it.
// Throws the core's exceptions for anything it cannot read.
QImage ReadPicture(const std::filesystem::path& path);

// A glyph from the artwork, its bottom-left pixel's colour made transparent.
QImage GlyphImage(const QString& resource);

// The window icon, from the artwork's icon file.
QImage MainIconImage();

} // namespace bqw::window
