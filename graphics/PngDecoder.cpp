// The libspng decoder behind PngDecoder: a read callback over a file
// descriptor with a buffer of our own (libspng reads chunk headers and
// checksums a few bytes at a time), the size guards, and the row loop.
#include "graphics/PngDecoder.h"

#include "graphics/Exceptions.h"
#include "graphics/FileData.h"
#include "graphics/UniqueFd.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

#include <spng.h>

namespace bqw {
namespace {

constexpr std::size_t kReadChunk = 64 * 1024;

// Rows wider than this would make libspng's own row buffers (two rows of up
// to 8 bytes a pixel) large for nothing: no picture meant for an icon is.
constexpr std::uint32_t kMaxWidth = 1u << 20;
// A header may claim up to 2^31 - 1 x 2^31 - 1 pixels in a few bytes. Deflate
// cannot pack more than about 1032 bytes into one, and a 1-bit picture holds 8
// pixels a byte, so a real file has at least one byte per kMaxPixelsPerByte
// pixels; above kFreePixels a file must carry that much before decoding starts.
constexpr std::uint64_t kFreePixels = std::uint64_t(1) << 26;
constexpr std::uint64_t kMaxPixelsPerByte = 16384;
// Ancillary chunks libspng keeps (text, profiles, Exif): generous for real
// files, far below what a damaged length could make it allocate.
constexpr std::size_t kMaxChunkBytes = 16u << 20;
constexpr std::size_t kMaxCachedChunkBytes = 64u << 20;

struct CtxFree {
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

// The message for libspng's error code; an end of the data is one of the file.
std::string ErrorText(int code)
{
    return spng_strerror(code == SPNG_IO_EOF ? SPNG_EOF : code);
}

} // namespace

struct PngDecoder::State {
    std::filesystem::path path;
    UniqueFd fd;
    int readError = 0; // errno of a failed read, reported as the loader reports it
    std::array<std::uint8_t, kReadChunk> buffer{};
    std::size_t start = 0; // unread bytes of buffer: [start, end)
    std::size_t end = 0;
    std::unique_ptr<spng_ctx, CtxFree> ctx;
    spng_ihdr ihdr{};
    bool decoded = false;

    // libspng asks for exactly length bytes, or an end of stream.
    static int Read(spng_ctx*, void* user, void* dest, std::size_t length)
    {
        State& s = *static_cast<State*>(user);
        auto* out = static_cast<std::uint8_t*>(dest);
        while (length > 0) {
            if (s.start == s.end) {
                const ssize_t n = ReadSome(s.fd.get(), s.buffer);
                if (n < 0) {
                    s.readError = errno;
                    return SPNG_IO_ERROR;
                }
                if (n == 0)
                    return SPNG_IO_EOF;
                s.start = 0;
                s.end = std::size_t(n);
            }
            const std::size_t take = std::min(length, s.end - s.start);
            std::memcpy(out, s.buffer.data() + s.start, take);
            s.start += take;
            out += take;
            length -= take;
        }
        return 0;
    }

    void check(int code) const
    {
        if (code == 0)
            return;
        if (readError != 0)
            throw OpenError(path.string(), readError);
        throw EPNG("PNG error: " + ErrorText(code));
    }
};

PngDecoder::PngDecoder(const std::filesystem::path& path) : state_(std::make_unique<State>())
{
    State& s = *state_;
    s.path = path;
    std::uint64_t fileSize = 0;
    s.fd = OpenRegularFile(path, &fileSize);
    s.ctx.reset(spng_ctx_new(0));
    if (!s.ctx)
        throw std::bad_alloc();
    spng_ctx* ctx = s.ctx.get();
    // A damaged checksum is an error in every chunk: tRNS, an ancillary
    // chunk, changes pixels too.
    s.check(spng_set_crc_action(ctx, SPNG_CRC_ERROR, SPNG_CRC_ERROR));
    s.check(spng_set_chunk_limits(ctx, kMaxChunkBytes, kMaxCachedChunkBytes));
    s.check(spng_set_image_limits(ctx, kMaxWidth, INT32_MAX));
    s.check(spng_set_png_stream(ctx, State::Read, &s));
    s.check(spng_get_ihdr(ctx, &s.ihdr));

    const std::uint64_t pixels = std::uint64_t(s.ihdr.width) * s.ihdr.height;
    if (pixels > kFreePixels && pixels / kMaxPixelsPerByte > fileSize)
        throw EPNG("PNG error: the picture is far larger than its data");
    if (s.ihdr.interlace_method != SPNG_INTERLACE_NONE && pixels > kMaxInterlacedPixels)
        throw EPNG("PNG error: interlaced picture too large to decode");
}

PngDecoder::~PngDecoder() = default;

std::int32_t PngDecoder::width() const
{
    return std::int32_t(state_->ihdr.width);
}

std::int32_t PngDecoder::height() const
{
    return std::int32_t(state_->ihdr.height);
}

void PngDecoder::decode(std::span<const std::int32_t> wanted, const RowSink& sink)
{
    State& s = *state_;
    if (s.decoded)
        throw std::logic_error("PngDecoder::decode called twice");
    s.decoded = true;
    spng_ctx* ctx = s.ctx.get();
    constexpr int kFormat = SPNG_FMT_RGBA8;
    const std::size_t rowBytes = std::size_t(s.ihdr.width) * 4;

    if (s.ihdr.interlace_method != SPNG_INTERLACE_NONE) {
        std::size_t size = 0;
        s.check(spng_decoded_image_size(ctx, kFormat, &size));
        std::vector<std::uint8_t> image(size);
        s.check(spng_decode_image(ctx, image.data(), image.size(), kFormat, SPNG_DECODE_TRNS));
        s.check(spng_decode_chunks(ctx));
        for (const std::int32_t y : wanted)
            if (y >= 0 && std::uint32_t(y) < s.ihdr.height)
                sink(y, image.data() + std::size_t(y) * rowBytes);
        return;
    }

    s.check(spng_decode_image(ctx, nullptr, 0, kFormat, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE));
    std::vector<std::uint8_t> row(rowBytes);
    for (;;) {
        spng_row_info info{};
        s.check(spng_get_row_info(ctx, &info));
        const int code = spng_decode_row(ctx, row.data(), row.size());
        if (code != 0 && code != SPNG_EOI)
            s.check(code);
        if (IsWanted(wanted, std::int32_t(info.row_num)))
            sink(std::int32_t(info.row_num), row.data());
        if (code == SPNG_EOI)
            break;
    }
    // The chunks after the image data, to IEND: a file cut short there fails too.
    s.check(spng_decode_chunks(ctx));
}

} // namespace bqw
