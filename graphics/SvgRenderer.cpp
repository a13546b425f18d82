// SvgRenderer's side: the bounded read of the file, and the drawer started
// for it (graphics/SvgDrawer.h), asked for the picture's size and each
// drawing within the time and memory it may have; how the drawer failed
// becomes the message.
#include "graphics/SvgRenderer.h"

#include "base/Exceptions.h"
#include "base/FileData.h"
#include "graphics/BoundedChild.h"
#include "graphics/SvgDrawer.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include <zlib.h>

namespace bqw {
namespace {

using svgdrawing::SvgError;

// Shifting by 20 gives whole mebibytes, rounded down.
EInvalidGraphic TooLarge()
{
    return SvgError("the file is larger than " + std::to_string(SvgRenderer::kMaxFileBytes >> 20) + " MiB");
}

// Lets a unique_ptr call inflateEnd, so zlib's state is freed on return and on each throw.
struct InflateEnd {
    void operator()(z_stream* stream) const { inflateEnd(stream); }
};

// A gzip stream (.svgz) inflated, to at most kMaxFileBytes.
std::vector<std::uint8_t> Inflate(const std::vector<std::uint8_t>& packed)
{
    z_stream stream{};
    // 16 + MAX_WBITS makes zlib expect gzip framing. An init failure is reported as lack of
    // memory.
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK)
        throw std::bad_alloc();
    const std::unique_ptr<z_stream, InflateEnd> end(&stream);
    // The buffer starts at four times the packed size plus 4096, capped: 10000 packed bytes give
    // 44096. The loop below doubles it as needed.
    std::vector<std::uint8_t> out(std::min<std::size_t>(packed.size() * 4 + 4096, SvgRenderer::kMaxFileBytes));
    stream.next_in = const_cast<Bytef*>(packed.data());
    stream.avail_in = uInt(packed.size());
    for (;;) {
        // Set again on each turn from total_out, because a resize may move the buffer.
        stream.next_out = out.data() + stream.total_out;
        stream.avail_out = uInt(out.size() - stream.total_out);
        const int code = inflate(&stream, Z_NO_FLUSH);
        if (code == Z_STREAM_END)
            break;
        // No progress with all the input used means the gzip stream stopped before its end.
        if (code == Z_BUF_ERROR && stream.avail_in == 0)
            throw SvgError("the compressed data ends early");
        if (code != Z_OK && code != Z_BUF_ERROR)
            throw SvgError(std::string("the compressed data is damaged (") + (stream.msg ? stream.msg : "zlib") + ")");
        // A full buffer doubles up to kMaxFileBytes; a buffer that is full at the cap means the
        // inflated data would pass it.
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
    // The size is checked before anything is allocated or read.
    if (size > SvgRenderer::kMaxFileBytes)
        throw TooLarge();
    std::vector<std::uint8_t> data(static_cast<std::size_t>(size));
    ReadExactlyAt(fd.get(), 0, data);
    // 0x1f 0x8b is gzip's magic number; the inflated data replaces the file's bytes.
    if (data.size() >= 2 && data[0] == 0x1f && data[1] == 0x8b)
        data = Inflate(data);
    // Every '<' counts, in text and comments too, so this bounds the tags from above; it counts
    // the inflated data.
    if (std::size_t(std::count(data.begin(), data.end(), '<')) > SvgRenderer::kMaxTags)
        throw SvgError("the drawing has more than " + std::to_string(SvgRenderer::kMaxTags) + " tags");
    return data;
}

// The message for a drawer that ended without its answer.
[[noreturn]] void ThrowDrawerFailure(ChildEnd end, const BoundedChild& drawer)
{
    // The time and memory limits become EPictureTooLarge; a crash falls through to the signal or
    // the exit status.
    switch (end) {
    case ChildEnd::TimedOut:
        throw EPictureTooLarge("The SVG takes too long to draw");
    case ChildEnd::OutOfMemory:
        throw EPictureTooLarge("The SVG needs too much memory to draw");
    case ChildEnd::Crashed:
        break;
    }
    // A nonzero signal is named through strsignal; otherwise the exit status is given.
    if (drawer.signal() != 0)
        throw SvgError(std::string("librsvg crashed on the drawing (") + strsignal(drawer.signal()) + ")");
    throw SvgError("librsvg ended without drawing (exit status " + std::to_string(drawer.status()) + ")");
}

template <typename T>
std::span<std::byte> BytesOf(T& value)
{
    // A one-element span over the object's bytes, so a Request or Reply goes over the socket as it
    // is laid out in memory.
    return std::as_writable_bytes(std::span(&value, 1));
}

} // namespace

struct SvgRenderer::State {
    explicit State(std::vector<std::uint8_t> data) : document(std::move(data)) {}

    // The drawer's answer, of kind wanted: the message a Failure carries
    // thrown as EInvalidGraphic, a drawer gone as its failure.
    svgdrawing::Reply receive(svgdrawing::Reply::Kind wanted)
    {
        svgdrawing::Reply reply;
        // A returned ChildEnd means the drawer ended before the reply's bytes arrived.
        if (const auto end = drawer.receive(BytesOf(reply)))
            ThrowDrawerFailure(*end, drawer);
        if (reply.kind == svgdrawing::Reply::Kind::Failure) {
            // At most the first 4096 bytes of the message are read.
            std::string message(std::min<std::uint64_t>(reply.bytes, 4096), '\0');
            if (const auto end = drawer.receive(std::as_writable_bytes(std::span(message))))
                ThrowDrawerFailure(*end, drawer);
            throw EInvalidGraphic(message);
        }
        if (reply.kind != wanted)
            throw SvgError("librsvg's drawer answered out of turn");
        return reply;
    }

    // Members are built in declaration order, so the document exists before drawer, whose function
    // reads it through this.
    std::vector<std::uint8_t> document;
    // The parent never loads librsvg: the drawer does, after the fork.
    BoundedChild drawer{[this](int socket) { return svgdrawing::ServeDrawings(document, socket); },
                        std::chrono::seconds(limits::kMaxSvgDrawSeconds), limits::kMaxSvgDrawMemory};
};

SvgRenderer::SvgRenderer(const std::filesystem::path& path) : state_(std::make_unique<State>(ReadSvgData(path)))
{
    // The drawer's first answer must be the picture's size.
    const svgdrawing::Reply size = state_->receive(svgdrawing::Reply::Kind::Size);
    width_ = size.width;
    height_ = size.height;
}

// Defaulted here, where State is complete, so that unique_ptr can delete it.
SvgRenderer::~SvgRenderer() = default;

RgbaImage SvgRenderer::render(std::int32_t width, std::int32_t height, const Placement& placement) const
{
    svgdrawing::Request request{width, height, placement};
    BoundedChild& drawer = state_->drawer;
    // Raises the bound before asking: 100 x 100 adds 3 x 100 x 100 x 4 = 120000 bytes to
    // kMaxSvgDrawMemory.
    drawer.setMemory(svgdrawing::DrawingMemory(width, height));
    if (const auto end = drawer.send(BytesOf(request)))
        ThrowDrawerFailure(*end, drawer);
    const svgdrawing::Reply reply = state_->receive(svgdrawing::Reply::Kind::Pixels);
    // Sized before the pixels come, so the reply's count can be checked: 16 x 16 needs 1024 bytes.
    RgbaImage image{width, height, std::vector<std::uint8_t>(std::size_t(width) * std::size_t(height) * 4)};
    if (reply.bytes != image.rgba.size())
        throw SvgError("librsvg's drawer answered with a drawing of another size");
    if (const auto end = drawer.receive(std::as_writable_bytes(std::span(image.rgba))))
        ThrowDrawerFailure(*end, drawer);
    return image;
}

const std::vector<std::uint8_t>& SvgRenderer::document() const
{
    return state_->document;
}

} // namespace bqw
