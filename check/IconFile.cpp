// Sniffing and decoding a fetched icon. An SVG goes to the renderer through a
// memory file, as it reads a path: the bytes never touch the disk.
#include "check/IconFile.h"

#include "base/Exceptions.h"
#include "graphics/JpegDecoder.h"
#include "graphics/PngDecoder.h"
#include "base/UniqueFd.h"
#include "icons/IcoReader.h"
#include "render/Downscale.h"
#include "render/Upscale.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>

namespace bqw::check {
namespace {

// Works out from its bytes alone what kind of picture a fetched icon is and reads it into an
// IconFile, keeping any decoder failure as error text instead of letting it escape. A PNG or JPEG
// becomes RGBA pixels directly, while an .ico is read image by image, with the widest decodable
// one standing for the file. An SVG becomes a shared renderer sized from its drawing. at then
// draws or scales whichever of these fits a square edge, through Scaled for rasters.
bool StartsWith(std::span<const std::uint8_t> bytes, std::string_view prefix)
{
    return bytes.size() >= prefix.size() && std::memcmp(bytes.data(), prefix.data(), prefix.size()) == 0;
}

bool LooksLikeSvg(std::span<const std::uint8_t> bytes)
{
    // Only the first 4096 bytes are searched; the skip list is a set of byte values, so any run of
    // them, in any order, may precede the first <.
    const std::string_view head(reinterpret_cast<const char*>(bytes.data()), std::min<std::size_t>(bytes.size(), 4096));
    const auto start = head.find_first_not_of(" \t\r\n\xEF\xBB\xBF");
    if (start == std::string_view::npos || head[start] != '<')
        return false;
    // <svg may come after other markup, such as a declaration or a comment, as long as the text
    // starts with <.
    return head.find("<svg") != std::string_view::npos;
}

std::shared_ptr<const SvgRenderer> ReadSvg(std::span<const std::uint8_t> bytes)
{
    const UniqueFd fd(memfd_create("icon.svg", MFD_CLOEXEC));
    if (!fd)
        throw EInvalidGraphic("SVG error: no memory file for it: " + SystemErrorText(errno));
    // write may take fewer bytes than asked or be interrupted, so it is repeated from where it
    // stopped until all are written.
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t wrote = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
        if (wrote < 0) {
            if (errno == EINTR)
                continue;
            throw EInvalidGraphic("SVG error: no memory file for it: " + SystemErrorText(errno));
        }
        done += static_cast<std::size_t>(wrote);
    }
    // The renderer is made from the descriptor's path while the descriptor is still open; UniqueFd
    // closes it on return.
    return std::make_shared<const SvgRenderer>("/proc/self/fd/" + std::to_string(fd.get()));
}

RgbaImage DecodeJpeg(std::span<const std::uint8_t> bytes)
{
    JpegDecoder decoder(bytes);
    RgbaImage image{decoder.width(), decoder.height(), {}};
    image.rgba.resize(std::size_t(image.width) * std::size_t(image.height) * 4);
    decoder.decode(AllRows(image.height), [&](std::int32_t y, const std::uint8_t* row) {
        std::uint8_t* out = image.rgba.data() + std::size_t(y) * std::size_t(image.width) * 4;
        // Each decoded row has three bytes a pixel; alpha is set to 255, as a JPEG has no
        // transparency.
        for (std::int32_t x = 0; x < image.width; ++x, row += 3, out += 4) {
            std::copy(row, row + 3, out);
            out[3] = 255;
        }
    });
    return image;
}

void ReadIcoImages(std::span<const std::uint8_t> bytes, IconFile& file)
{
    const IcoDirectory directory = ReadIcoDirectory(bytes);
    for (const IcoEntry& entry : directory.entries) {
        IcoImageInfo info;
        // A directory size of 0 stands for 256; the decoded image's own size replaces these when
        // it decodes.
        info.width = entry.width ? entry.width : 256;
        info.height = entry.height ? entry.height : 256;
        info.bits = entry.bitCount;
        try {
            const IcoImage image = ReadIcoImage(bytes.subspan(entry.imageOffset, entry.bytesInResource), entry);
            info.png = image.png;
            info.bits = image.header.bitCount;
            info.pixels = IcoImagePixels(image);
            info.width = info.pixels.width;
            info.height = info.pixels.height;
            // Only a 32-bit bitmap image that has alpha values at all can be flagged, and only
            // when every one is 0.
            info.alphaAllZero = !image.png && image.header.bitCount == 32 && !image.alpha.empty() &&
                                std::all_of(image.alpha.begin(), image.alpha.end(), [](std::uint8_t a) { return a == 0; });
        } catch (const Exception& e) {
            // A failing image stays in the list with its reason, and is still marked PNG when its
            // bytes start as one.
            info.png = StartsWith(bytes.subspan(entry.imageOffset, entry.bytesInResource), "\x89PNG");
            info.error = e.what();
        }
        file.images.push_back(std::move(info));
    }
    const IcoImageInfo* largest = nullptr;
    // The widest image that decodes stands for the file; of equal widths the first listed wins.
    for (const IcoImageInfo& image : file.images)
        if (image.error.empty() && (!largest || image.width > largest->width))
            largest = &image;
    // An .ico with no decodable image becomes a decode failure, which ReadIconFile catches into
    // error.
    if (!largest)
        throw EInvalidGraphic(file.images.empty() ? "it holds no image" : "none of its images decodes");
    file.width = largest->width;
    file.height = largest->height;
    file.pixels = largest->pixels;
}

} // namespace

const char* MimeType(FileKind kind)
{
    switch (kind) {
    case FileKind::Ico: return "image/x-icon";
    case FileKind::Png: return "image/png";
    case FileKind::Jpeg: return "image/jpeg";
    case FileKind::Svg: return "image/svg+xml";
    case FileKind::Gif: return "image/gif";
    case FileKind::Webp: return "image/webp";
    case FileKind::Other: break;
    }
    // Reached for Other, which the switch leaves without a return.
    return "something other than a picture";
}

FileKind KindOfType(std::string_view type)
{
    for (const FileKind kind : {FileKind::Ico, FileKind::Png, FileKind::Jpeg, FileKind::Svg, FileKind::Gif, FileKind::Webp})
        if (type == MimeType(kind))
            return kind;
    // An exact comparison, so a type with anything after it is Other.
    if (type == "image/vnd.microsoft.icon" || type == "image/ico")
        return FileKind::Ico;
    return FileKind::Other;
}

FileKind SniffKind(std::span<const std::uint8_t> bytes)
{
    if (StartsWith(bytes, "\x89PNG\r\n\x1a\n"))
        return FileKind::Png;
    if (StartsWith(bytes, std::string_view("\0\0\1\0", 4)))
        return FileKind::Ico;
    if (StartsWith(bytes, "\xFF\xD8\xFF"))
        return FileKind::Jpeg;
    if (StartsWith(bytes, "GIF8"))
        return FileKind::Gif;
    // WebP needs at least twelve bytes: one tag at offset 0 and another at offset 8.
    if (StartsWith(bytes, "RIFF") && bytes.size() >= 12 && std::memcmp(bytes.data() + 8, "WEBP", 4) == 0)
        return FileKind::Webp;
    // A file starting with these two bytes is taken as an SVG without a look at its text.
    if (StartsWith(bytes, "\x1f\x8b") || LooksLikeSvg(bytes))
        return FileKind::Svg;
    return FileKind::Other;
}

IconFile ReadIconFile(std::span<const std::uint8_t> bytes)
{
    IconFile file;
    file.kind = SniffKind(bytes);
    try {
        switch (file.kind) {
        case FileKind::Ico: ReadIcoImages(bytes, file); break;
        case FileKind::Png: file.pixels = DecodePng(bytes); break;
        case FileKind::Jpeg: file.pixels = DecodeJpeg(bytes); break;
        case FileKind::Svg: {
            file.svg = ReadSvg(bytes);
            // Browsers size a drawing by its own width and height, in whole pixels.
            file.width = static_cast<std::int32_t>(std::lround(file.svg->width()));
            file.height = static_cast<std::int32_t>(std::lround(file.svg->height()));
            break;
        }
        case FileKind::Gif:
        case FileKind::Webp: file.error = "it is a GIF or WebP file, which this check does not decode"; break;
        case FileKind::Other: file.error = "it is not a picture"; break;
        }
    } catch (const Exception& e) {
        file.error = e.what();
    }
    // Rasters take their size from the decoded pixels; an SVG keeps the rounded size set above,
    // and a failure leaves 0 x 0.
    if (!file.pixels.rgba.empty()) {
        file.width = file.pixels.width;
        file.height = file.pixels.height;
    }
    return file;
}

RgbaImage Scaled(const RgbaImage& image, std::int32_t width, std::int32_t height)
{
    if (image.width == width && image.height == height)
        return image;
    // Each axis shrinks only if it is too large, then ScaleUp fills what is still short: 64 x 16
    // to 32 x 32 is box-filtered to 32 x 16, then scaled up to 32 x 32.
    const std::int32_t downWidth = std::min(width, image.width);
    const std::int32_t downHeight = std::min(height, image.height);
    RgbaImage down = image;
    if (downWidth < image.width || downHeight < image.height) {
        Downscaler scaler(Filter::Box, SampleAxis(Filter::Box, 0, image.width, downWidth, image.width, false),
                          SampleAxis(Filter::Box, 0, image.height, downHeight, image.height, false));
        // The downscaler is fed rows top to bottom, only those it asks for.
        for (std::int32_t y = 0; y < image.height; ++y)
            if (scaler.wants(y))
                scaler.take(y, image.rgba.data() + std::size_t(y) * std::size_t(image.width) * 4, 4);
        down = std::move(scaler).result();
    }
    return down.width == width && down.height == height ? down : ScaleUp(down, width, height);
}

RgbaImage IconFile::at(std::int32_t edge) const
{
    if (!decodes())
        return {};
    if (svg) {
        // Drawn into the square as a browser draws an <img> of it: its shape kept, centred.
        const double scale = edge / std::max(svg->width(), svg->height());
        const double w = svg->width() * scale;
        const double h = svg->height() * scale;
        return svg->render(edge, edge, {(edge - w) / 2, (edge - h) / 2, w, h});
    }
    // Of an .ico's images the smallest at least as large, else the largest.
    const RgbaImage* best = &pixels;
    for (const IcoImageInfo& image : images)
        if (image.error.empty() && image.width >= edge && (best->width < edge || image.width < best->width))
            best = &image.pixels;
    return Scaled(*best, edge, edge);
}

} // namespace bqw::check
