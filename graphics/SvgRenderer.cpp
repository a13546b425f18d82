// librsvg and cairo behind SvgRenderer: the library loaded on first use, the
// bounded read, the handle, and the conversion of cairo's premultiplied
// pixels to straight r, g, b, a.
//
// librsvg brings cairo, pango, GLib, fontconfig and dozens more shared
// libraries. Linked, every run would load them, though most runs read a JPEG,
// PNG or bitmap; so the program does not link it. The first SVG read opens it
// with dlopen, and each function of librsvg, cairo and GLib called here comes
// from dlsym on its handle (cairo and GLib are librsvg's own dependencies, so
// the handle reaches them). Their headers still give every pointer its type.
#include "graphics/SvgRenderer.h"

#include "base/Exceptions.h"
#include "base/FileData.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include <cairo.h>
#include <dlfcn.h>
#include <librsvg/rsvg.h>
#include <zlib.h>

namespace bqw {
namespace {

// librsvg's messages may end in a line break; the message ends the line.
EInvalidGraphic SvgError(std::string reason)
{
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' '))
        reason.pop_back();
    return EInvalidGraphic("SVG error: " + reason);
}

// The Debian package that installs the library.
constexpr const char* kPackage = "librsvg2-2";

// Why SVG pictures cannot be read: what failed, dlerror's text (with the
// library's name when it lacks it), and what to install.
EInvalidGraphic Unusable(const std::string& problem)
{
    const char* text = dlerror();
    std::string detail = text ? text : "unknown error";
    if (detail.find(SvgRenderer::kLibrary) == std::string::npos)
        detail = std::string(SvgRenderer::kLibrary) + ": " + detail;
    return SvgError(problem + " (" + detail + "); SVG pictures need the Debian package " + kPackage);
}

// librsvg and the functions of it, cairo and GLib that this file calls, each
// typed by its own declaration. Get() makes it the first time: a missing
// library or function throws EInvalidGraphic, and the next SVG tries again.
class Librsvg {
public:
    static const Librsvg& Get()
    {
        // The program's one process-wide state: made by the first SVG read
        // (thread-safely, as every function-local static), immutable after.
        static const Librsvg library;
        return library;
    }

private:
    struct Close {
        void operator()(void* library) const { dlclose(library); }
    };
    // RTLD_NODELETE: the dlclose of the static at exit leaves the library
    // mapped, since librsvg's threads, GLib's types and the leak checker
    // outlive it (unmapped, libxml2's known leaks would lose the library name
    // that .ci/lsan.supp knows them by).
    const std::unique_ptr<void, Close> library_{[] {
        void* library = dlopen(SvgRenderer::kLibrary, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (!library)
            throw Unusable("librsvg is not installed");
        return library;
    }()};

    template <typename Function>
    Function Symbol(const char* name) const
    {
        void* symbol = dlsym(library_.get(), name);
        if (!symbol)
            throw Unusable("the installed librsvg is too old");
        return std::bit_cast<Function>(symbol);
    }

public:
    // The member of each name points to the function of that name (a name
    // to declare, which parentheses would not take).
    // NOLINTNEXTLINE(bugprone-macro-parentheses)
#define BQW_RSVG_FUNCTION(name) const decltype(&::name) name = Symbol<decltype(&::name)>(#name)
    BQW_RSVG_FUNCTION(rsvg_handle_new_from_data);
    BQW_RSVG_FUNCTION(rsvg_handle_set_dpi);
    BQW_RSVG_FUNCTION(rsvg_handle_get_intrinsic_size_in_pixels);
    BQW_RSVG_FUNCTION(rsvg_handle_get_intrinsic_dimensions);
    BQW_RSVG_FUNCTION(rsvg_handle_render_document);
    BQW_RSVG_FUNCTION(cairo_image_surface_create);
    BQW_RSVG_FUNCTION(cairo_image_surface_get_data);
    BQW_RSVG_FUNCTION(cairo_image_surface_get_stride);
    BQW_RSVG_FUNCTION(cairo_surface_status);
    BQW_RSVG_FUNCTION(cairo_surface_flush);
    BQW_RSVG_FUNCTION(cairo_surface_destroy);
    BQW_RSVG_FUNCTION(cairo_create);
    BQW_RSVG_FUNCTION(cairo_translate);
    BQW_RSVG_FUNCTION(cairo_scale);
    BQW_RSVG_FUNCTION(cairo_destroy);
    BQW_RSVG_FUNCTION(g_object_unref);
    BQW_RSVG_FUNCTION(g_error_free);
#undef BQW_RSVG_FUNCTION
};

using Handle = std::unique_ptr<RsvgHandle, decltype(&g_object_unref)>;
using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;
using Context = std::unique_ptr<cairo_t, decltype(&cairo_destroy)>;
using Error = std::unique_ptr<GError, decltype(&g_error_free)>;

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
    // The file is read before the library is loaded: a file that cannot be
    // read says so whether librsvg is there or not.
    explicit State(std::vector<std::uint8_t> data) : document(std::move(data)) {}

    std::vector<std::uint8_t> document;
    const Librsvg& api = Librsvg::Get();
    Handle handle{nullptr, api.g_object_unref};
    double width = 0;
    double height = 0;
};

SvgRenderer::SvgRenderer(const std::filesystem::path& path) : state_(std::make_unique<State>(ReadSvgData(path)))
{
    const Librsvg& api = state_->api;
    const std::vector<std::uint8_t>& data = state_->document;
    GError* error = nullptr;
    // From data, with no base file: no reference can name a file to read.
    state_->handle.reset(api.rsvg_handle_new_from_data(data.data(), data.size(), &error));
    const Error owned(error, api.g_error_free);
    if (!state_->handle)
        throw SvgError(owned ? owned->message : "the data cannot be read");
    RsvgHandle* handle = state_->handle.get();
    api.rsvg_handle_set_dpi(handle, 96);

    double width = 0;
    double height = 0;
    if (!api.rsvg_handle_get_intrinsic_size_in_pixels(handle, &width, &height)) {
        gboolean hasWidth = FALSE, hasHeight = FALSE, hasViewBox = FALSE;
        RsvgLength lengthWidth{}, lengthHeight{};
        RsvgRectangle viewBox{};
        api.rsvg_handle_get_intrinsic_dimensions(handle, &hasWidth, &lengthWidth, &hasHeight, &lengthHeight,
                                                 &hasViewBox, &viewBox);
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
    const Librsvg& api = state_->api;
    const Surface surface(api.cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height), api.cairo_surface_destroy);
    if (api.cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        throw std::bad_alloc();
    {
        const Context cr(api.cairo_create(surface.get()), api.cairo_destroy);
        api.cairo_translate(cr.get(), placement.x, placement.y);
        api.cairo_scale(cr.get(), placement.width / state_->width, placement.height / state_->height);
        const RsvgRectangle viewport{0, 0, state_->width, state_->height};
        GError* error = nullptr;
        const gboolean drawn = api.rsvg_handle_render_document(state_->handle.get(), cr.get(), &viewport, &error);
        const Error owned(error, api.g_error_free);
        if (!drawn)
            throw SvgError(owned ? owned->message : "the picture cannot be drawn");
    }
    api.cairo_surface_flush(surface.get());

    RgbaImage image{width, height, std::vector<std::uint8_t>(std::size_t(width) * std::size_t(height) * 4)};
    const unsigned char* data = api.cairo_image_surface_get_data(surface.get());
    const auto stride = std::size_t(api.cairo_image_surface_get_stride(surface.get()));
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
