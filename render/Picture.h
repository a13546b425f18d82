// A picture file opened once for a request: its kind as the requester takes
// it (render/PictureKinds.h) and, by kind, its decoder with the header read
// and checked, or its drawing for an SVG; the EXIF orientation the request
// honours, which came with the header from the codec library; and its size
// as shown. What a request needs to know of the picture, before and after
// its pixels, comes from here: the file is not opened again.
#pragma once

#include "graphics/PictureDecoder.h"
#include "graphics/SvgRenderer.h"
#include "render/PictureKinds.h"

#include <cstdint>
#include <filesystem>
#include <memory>

namespace bqw {

// A picture's size as it is shown: a raster picture's stored size, its sides
// swapped when its orientation turns it.
struct ShownSize {
    std::int64_t width = 0;
    std::int64_t height = 0;
};

class Picture {
public:
    // Opens file as the requester takes it. With orient, a JPEG's or PNG's
    // EXIF orientation is honoured; without, the stored pixels stand as they
    // are. Throws UnknownPictureExtension, the refusal of an icon or a
    // metafile, and the failures of opening the file and reading its header.
    Picture(const std::filesystem::path& file, Requester requester, bool orient);

    PictureKind kind() const { return kind_; }
    // A raster picture's decoder, for its one pass; null for an SVG.
    PictureDecoder* decoder() { return decoder_.get(); }
    // An SVG's drawing; null for a raster picture.
    const SvgRenderer* drawing() const { return drawing_.get(); }
    // 1 to 8; 1 unless orient was asked for and the EXIF data says otherwise.
    std::uint8_t orientation() const { return orientation_; }
    // For an SVG its drawing's size in CSS pixels, rounded.
    ShownSize shownSize() const { return shown_; }

private:
    PictureKind kind_;
    std::unique_ptr<PictureDecoder> decoder_;
    std::unique_ptr<SvgRenderer> drawing_;
    std::uint8_t orientation_;
    ShownSize shown_;
};

} // namespace bqw
