// librsvg and cairo behind SvgRenderer: the bounded read, the handle, and the
// conversion of cairo's premultiplied pixels to straight r, g, b, a.
#include "graphics/SvgRenderer.h"

#include "graphics/Exceptions.h"
#include "graphics/FileData.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <cairo.h>
#include <librsvg/rsvg.h>
#include <zlib.h>

namespace bqw {
namespace {

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct SurfaceDestroy {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextDestroy {
    void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using Handle = std::unique_ptr<RsvgHandle, GObjectUnref>;
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDestroy>;
using Context = std::unique_ptr<cairo_t, ContextDestroy>;
using Error = std::unique_ptr<GError, ErrorFree>;

// librsvg's messages may end in a line break; the message ends the line.
EInvalidGraphic SvgError(std::string reason)
{
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' '))
        reason.pop_back();
    return EInvalidGraphic("SVG error: " + reason);
}

EInvalidGraphic TooLarge()
{
    return SvgError("the file is larger than " + std::to_string(SvgRenderer::kMaxFileBytes >> 20) + " MiB");
}

struct InflateEnd {
    void operator()(z_stream* stream) const { inflateEnd(stream); }
};

// A gzip stream (.svgz) inflated, to at most kMaxFileBytes.
std::vector<std::uint8_t> Inflate(const std::vector<std::uint8_t>& packed)
{
    z_stream stream{};
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK)
        throw std::bad_alloc();
    const std::unique_ptr<z_stream, InflateEnd> end(&stream);
    std::vector<std::uint8_t> out(std::min<std::size_t>(packed.size() * 4 + 4096, SvgRenderer::kMaxFileBytes));
    stream.next_in = const_cast<Bytef*>(packed.data());
    stream.avail_in = uInt(packed.size());
    for (;;) {
        stream.next_out = out.data() + stream.total_out;
        stream.avail_out = uInt(out.size() - stream.total_out);
        const int code = inflate(&stream, Z_NO_FLUSH);
        if (code == Z_STREAM_END)
            break;
        if (code == Z_BUF_ERROR && stream.avail_in == 0)
            throw SvgError("the compressed data ends early");
        if (code != Z_OK && code != Z_BUF_ERROR)
            throw SvgError(std::string("the compressed data is damaged (") + (stream.msg ? stream.msg : "zlib") + ")");
        if (stream.avail_out == 0) {
            if (out.size() >= SvgRenderer::kMaxFileBytes)
                throw TooLarge();
            out.resize(std::min(out.size() * 2, SvgRenderer::kMaxFileBytes));
        }
    }
    out.resize(stream.total_out);
    return out;
}

// The file's bytes, inflated when they are gzip data, within the limits.
std::vector<std::uint8_t> ReadSvgData(const std::filesystem::path& path)
{
    std::uint64_t size = 0;
    const UniqueFd fd = OpenRegularFile(path, &size);
    if (size > SvgRenderer::kMaxFileBytes)
        throw TooLarge();
    std::vector<std::uint8_t> data(static_cast<std::size_t>(size));
    ReadExactlyAt(fd.get(), 0, data);
    if (data.size() >= 2 && data[0] == 0x1f && data[1] == 0x8b)
        data = Inflate(data);
    if (std::size_t(std::count(data.begin(), data.end(), '<')) > SvgRenderer::kMaxTags)
        throw SvgError("the drawing has more than " + std::to_string(SvgRenderer::kMaxTags) + " tags");
    return data;
}

bool UsableSide(double side)
{
    return std::isfinite(side) && side > 0;
}

} // namespace

struct SvgRenderer::State {
    std::vector<std::uint8_t> document;
    Handle handle;
    double width = 0;
    double height = 0;
};

SvgRenderer::SvgRenderer(const std::filesystem::path& path) : state_(std::make_unique<State>())
{
    state_->document = ReadSvgData(path);
    const std::vector<std::uint8_t>& data = state_->document;
    GError* error = nullptr;
    // From data, with no base file: no reference can name a file to read.
    state_->handle.reset(rsvg_handle_new_from_data(data.data(), data.size(), &error));
    const Error owned(error);
    if (!state_->handle)
        throw SvgError(owned ? owned->message : "the data cannot be read");
    RsvgHandle* handle = state_->handle.get();
    rsvg_handle_set_dpi(handle, 96);

    double width = 0;
    double height = 0;
    if (!rsvg_handle_get_intrinsic_size_in_pixels(handle, &width, &height)) {
        gboolean hasWidth = FALSE, hasHeight = FALSE, hasViewBox = FALSE;
        RsvgLength lengthWidth{}, lengthHeight{};
        RsvgRectangle viewBox{};
        rsvg_handle_get_intrinsic_dimensions(handle, &hasWidth, &lengthWidth, &hasHeight, &lengthHeight, &hasViewBox,
                                             &viewBox);
        if (!hasViewBox)
            throw SvgError("the picture has no size: it gives neither a width and a height nor a viewBox");
        width = viewBox.width;
        height = viewBox.height;
    }
    if (!UsableSide(width) || !UsableSide(height))
        throw SvgError("the picture's size is empty or invalid");
    state_->width = width;
    state_->height = height;
}

SvgRenderer::~SvgRenderer() = default;

double SvgRenderer::width() const
{
    return state_->width;
}

double SvgRenderer::height() const
{
    return state_->height;
}

RgbaImage SvgRenderer::render(std::int32_t width, std::int32_t height, const Placement& placement) const
{
    const Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        throw std::bad_alloc();
    {
        const Context cr(cairo_create(surface.get()));
        cairo_translate(cr.get(), placement.x, placement.y);
        cairo_scale(cr.get(), placement.width / state_->width, placement.height / state_->height);
        const RsvgRectangle viewport{0, 0, state_->width, state_->height};
        GError* error = nullptr;
        const gboolean drawn = rsvg_handle_render_document(state_->handle.get(), cr.get(), &viewport, &error);
        const Error owned(error);
        if (!drawn)
            throw SvgError(owned ? owned->message : "the picture cannot be drawn");
    }
    cairo_surface_flush(surface.get());

    RgbaImage image{width, height, std::vector<std::uint8_t>(std::size_t(width) * std::size_t(height) * 4)};
    const unsigned char* data = cairo_image_surface_get_data(surface.get());
    const auto stride = std::size_t(cairo_image_surface_get_stride(surface.get()));
    std::uint8_t* out = image.rgba.data();
    for (std::size_t y = 0; y < std::size_t(height); ++y) {
        for (std::size_t x = 0; x < std::size_t(width); ++x, out += 4) {
            // ARGB32: one native-endian word, colour premultiplied by alpha.
            std::uint32_t word = 0;
            std::memcpy(&word, data + y * stride + 4 * x, 4);
            const std::uint32_t alpha = word >> 24;
            out[3] = std::uint8_t(alpha);
            if (alpha == 0)
                continue; // transparent black
            for (int c = 0; c < 3; ++c) {
                const std::uint32_t premultiplied = (word >> (16 - 8 * c)) & 0xff;
                out[c] = std::uint8_t(std::min<std::uint32_t>(255, (premultiplied * 255 + alpha / 2) / alpha));
            }
        }
    }
    return image;
}

const std::vector<std::uint8_t>& SvgRenderer::document() const
{
    return state_->document;
}

} // namespace bqw
