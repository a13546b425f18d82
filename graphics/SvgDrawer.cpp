// librsvg and cairo in the drawer: the library loaded (in the child, never in
// the parent), the document read into a handle, and each drawing converted
// from cairo's premultiplied pixels to straight r, g, b, a on its way out.
//
// librsvg brings cairo, pango, GLib, fontconfig and dozens more shared
// libraries, so the program does not link it: the drawer opens it with
// dlopen, and each function of librsvg, cairo and GLib called here comes from
// dlsym on its handle (cairo and GLib are librsvg's own dependencies, so the
// handle reaches them). Their headers still give every pointer its type.
#include "graphics/SvgDrawer.h"

#include "graphics/BoundedChild.h"
#include "base/Exceptions.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <cairo.h>
#include <dlfcn.h>
#include <librsvg/rsvg.h>
#include <sys/socket.h>
#include <unistd.h>

namespace bqw::svgdrawing {

EInvalidGraphic SvgError(std::string reason)
{
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' '))
        reason.pop_back();
    return EInvalidGraphic("SVG error: " + reason);
}

namespace {

// The Debian package that installs the library.
constexpr const char* kPackage = "librsvg2-2";

// The address space the drawer may add, for each byte of resident memory it
// may: librsvg's libraries map far more than they touch, and its threads
// reserve stacks and malloc arenas.
constexpr std::size_t kAddressSpacePerResidentByte = 4;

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
// typed by its own declaration; a missing library or function throws
// EInvalidGraphic. The drawer makes one and keeps it to its end.
class Librsvg {
    struct Close {
        void operator()(void* library) const { dlclose(library); }
    };
    const std::unique_ptr<void, Close> library_{[] {
        // RTLD_NODELETE: librsvg's threads may outlive the handle.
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

bool UsableSide(double side)
{
    return std::isfinite(side) && side > 0;
}

// The document read by librsvg, and its size in CSS pixels.
struct Document {
    Document(const Librsvg& api, std::span<const std::uint8_t> data) : handle(nullptr, api.g_object_unref)
    {
        GError* error = nullptr;
        // From data, with no base file: no reference can name a file to read.
        handle.reset(api.rsvg_handle_new_from_data(data.data(), data.size(), &error));
        const Error owned(error, api.g_error_free);
        if (!handle)
            throw SvgError(owned ? owned->message : "the data cannot be read");
        api.rsvg_handle_set_dpi(handle.get(), 96);
        if (!api.rsvg_handle_get_intrinsic_size_in_pixels(handle.get(), &width, &height)) {
            gboolean hasWidth = FALSE, hasHeight = FALSE, hasViewBox = FALSE;
            RsvgLength lengthWidth{}, lengthHeight{};
            RsvgRectangle viewBox{};
            api.rsvg_handle_get_intrinsic_dimensions(handle.get(), &hasWidth, &lengthWidth, &hasHeight, &lengthHeight,
                                                     &hasViewBox, &viewBox);
            if (!hasViewBox)
                throw SvgError("the picture has no size: it gives neither a width and a height nor a viewBox");
            width = viewBox.width;
            height = viewBox.height;
        }
        if (!UsableSide(width) || !UsableSide(height))
            throw SvgError("the picture's size is empty or invalid");
    }

    Handle handle;
    double width = 0;
    double height = 0;
};

// The drawing of the request, in cairo's ARGB32 (premultiplied, native-endian words).
Surface Draw(const Librsvg& api, const Document& document, const Request& request)
{
    Surface surface(api.cairo_image_surface_create(CAIRO_FORMAT_ARGB32, request.width, request.height),
                    api.cairo_surface_destroy);
    if (api.cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        throw std::bad_alloc();
    const Placement& placement = request.placement;
    {
        const Context cr(api.cairo_create(surface.get()), api.cairo_destroy);
        api.cairo_translate(cr.get(), placement.x, placement.y);
        api.cairo_scale(cr.get(), placement.width / document.width, placement.height / document.height);
        const RsvgRectangle viewport{0, 0, document.width, document.height};
        GError* error = nullptr;
        const gboolean drawn = api.rsvg_handle_render_document(document.handle.get(), cr.get(), &viewport, &error);
        const Error owned(error, api.g_error_free);
        if (!drawn)
            throw SvgError(owned ? owned->message : "the picture cannot be drawn");
    }
    api.cairo_surface_flush(surface.get());
    return surface;
}

// Writes all of bytes to the socket; false when the renderer is gone.
bool SendAll(int socket, std::span<const std::uint8_t> bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes = bytes.subspan(std::size_t(n));
    }
    return true;
}

template <typename T>
bool SendValue(int socket, const T& value)
{
    return SendAll(socket, {reinterpret_cast<const std::uint8_t*>(&value), sizeof value});
}

bool SendFailure(int socket, const std::string& message)
{
    return SendValue(socket, Reply{Reply::Kind::Failure, message.size(), 0, 0}) &&
           SendAll(socket, {reinterpret_cast<const std::uint8_t*>(message.data()), message.size()});
}

// Reads a whole request; false at the end of the requests.
bool ReceiveRequest(int socket, Request& request)
{
    auto* out = reinterpret_cast<std::uint8_t*>(&request);
    std::size_t done = 0;
    while (done < sizeof request) {
        const ssize_t n = ::recv(socket, out + done, sizeof request - done, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

// The surface's pixels as straight r, g, b, a, sent a row at a time.
bool SendPixels(const Librsvg& api, cairo_surface_t* surface, const Request& request, int socket)
{
    const auto width = std::size_t(request.width);
    if (!SendValue(socket, Reply{Reply::Kind::Pixels, std::uint64_t(width) * std::uint64_t(request.height) * 4, 0, 0}))
        return false;
    const unsigned char* data = api.cairo_image_surface_get_data(surface);
    const auto stride = std::size_t(api.cairo_image_surface_get_stride(surface));
    std::vector<std::uint8_t> row(width * 4);
    for (std::size_t y = 0; y < std::size_t(request.height); ++y) {
        std::uint8_t* out = row.data();
        for (std::size_t x = 0; x < width; ++x, out += 4) {
            std::uint32_t word = 0;
            std::memcpy(&word, data + y * stride + 4 * x, 4);
            const std::uint32_t alpha = word >> 24;
            out[3] = std::uint8_t(alpha);
            for (int c = 0; c < 3; ++c) {
                const std::uint32_t premultiplied = (word >> (16 - 8 * c)) & 0xff;
                // Transparent pixels are transparent black.
                out[c] = alpha == 0 ? 0 : std::uint8_t(std::min<std::uint32_t>(255, (premultiplied * 255 + alpha / 2) / alpha));
            }
        }
        if (!SendAll(socket, row))
            return false;
    }
    return true;
}

} // namespace

int ServeDrawings(std::span<const std::uint8_t> document, int socket)
{
    const std::size_t addressSpace = BoundedChild::AddressSpace();
    const auto limit = [&](std::int32_t width, std::int32_t height) {
        BoundedChild::LimitAddressSpace(addressSpace + kAddressSpacePerResidentByte * DrawingMemory(width, height));
    };
    // A panic's backtrace would cost librsvg most of a second (RUST_BACKTRACE
    // may be set for the user's own programs); its end is all the renderer needs.
    ::setenv("RUST_BACKTRACE", "0", 1);
    try {
        limit(0, 0);
        std::unique_ptr<const Librsvg> api;
        std::unique_ptr<const Document> read;
        try {
            api = std::make_unique<const Librsvg>();
            read = std::make_unique<const Document>(*api, document);
        } catch (const Exception& e) {
            SendFailure(socket, e.what());
            return 0;
        }
        if (!SendValue(socket, Reply{Reply::Kind::Size, 0, read->width, read->height}))
            return 0;
        Request request;
        while (ReceiveRequest(socket, request)) {
            limit(request.width, request.height);
            Surface surface(nullptr, api->cairo_surface_destroy);
            try {
                surface = Draw(*api, *read, request);
            } catch (const Exception& e) {
                if (!SendFailure(socket, e.what()))
                    return 0;
                continue;
            }
            if (!SendPixels(*api, surface.get(), request, socket))
                return 0;
        }
        return 0;
    } catch (const std::bad_alloc&) {
        return BoundedChild::kOutOfMemoryStatus;
    }
}

} // namespace bqw::svgdrawing
