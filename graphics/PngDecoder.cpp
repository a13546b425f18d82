// The libspng decoder behind PngDecoder: a read callback over a file
// descriptor with a buffer of our own (libspng reads chunk headers and
// checksums a few bytes at a time) over a file descriptor or bytes in
// memory, that leaves text chunks out; the size guards, and the row loop.
#include "graphics/PngDecoder.h"

#include "base/ByteOrder.h"
#include "base/Exceptions.h"
#include "base/FileData.h"
#include "base/Interrupts.h"
#include "base/Limits.h"
#include "graphics/SpngContext.h"
#include "base/UniqueFd.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace bqw {
namespace {

constexpr std::size_t kReadChunk = 64 * 1024;
constexpr std::uint64_t kSignatureBytes = 8;
constexpr std::uint64_t kChunkHeaderBytes = 8; // length and type
constexpr std::uint64_t kChunkCrcBytes = 4;

// The message for libspng's error code; an end of the data is one of the file.
std::string ErrorText(int code)
{
    return spng_strerror(code == SPNG_IO_EOF ? SPNG_EOF : code);
}

// Text chunks say nothing about the pixels, and libspng keeps each one it
// reads (at most 1000): the stream leaves them out.
bool IsTextChunk(const std::uint8_t* type)
{
    const std::string_view name(reinterpret_cast<const char*>(type), 4);
    return name == "tEXt" || name == "zTXt" || name == "iTXt";
}

} // namespace

struct PngDecoder::State {
    std::filesystem::path path;
    UniqueFd fd;
    // Without a file, the bytes in memory that the decoder reads.
    std::span<const std::uint8_t> memory;
    int readError = 0; // errno of a failed read, reported as the loader reports it
    std::array<std::uint8_t, kReadChunk> buffer{};
    std::size_t start = 0; // unread bytes of buffer: [start, end)
    std::size_t end = 0;
    // The stream libspng sees: bytes passed on as they are before the next
    // chunk header (the signature first), and a chunk header read ahead.
    std::uint64_t passOn = kSignatureBytes;
    std::array<std::uint8_t, kChunkHeaderBytes> header{};
    std::size_t headerAt = kChunkHeaderBytes; // bytes of header handed over
    bool pastFirstChunk = false;
    SpngContext ctx;
    spng_ihdr ihdr{};
    bool decoded = false;
    bool exifRead = false;
    std::span<const std::uint8_t> exif; // libspng's copy of the eXIf chunk
    // The failure met while reading the chunks before the image data for
    // exif(): libspng takes no more calls after it, and decode() reports it
    // as it would have met it.
    int failure = 0;

    // The next bytes of the file or the memory into buffer: their count, 0
    // at the end, -1 with errno set.
    ssize_t fill()
    {
        if (fd)
            return ReadSome(fd.get(), buffer);
        const std::size_t n = std::min(buffer.size(), memory.size());
        std::memcpy(buffer.data(), memory.data(), n);
        memory = memory.subspan(n);
        return ssize_t(n);
    }

    // The file's next bytes into out, or skipped when out is null: 0, or
    // libspng's code for an end or a failure.
    int readFile(std::uint8_t* out, std::uint64_t length)
    {
        while (length > 0) {
            if (start == end) {
                const ssize_t n = fill();
                if (n < 0) {
                    readError = errno;
                    return SPNG_IO_ERROR;
                }
                if (n == 0)
                    return SPNG_IO_EOF;
                start = 0;
                end = std::size_t(n);
            }
            const std::size_t take = std::size_t(std::min<std::uint64_t>(length, end - start));
            if (out) {
                std::memcpy(out, buffer.data() + start, take);
                out += take;
            }
            start += take;
            length -= take;
        }
        return 0;
    }

    // libspng asks for exactly length bytes, or an end of stream.
    static int Read(spng_ctx*, void* user, void* dest, std::size_t length)
    {
        State& s = *static_cast<State*>(user);
        auto* out = static_cast<std::uint8_t*>(dest);
        while (length > 0) {
            if (s.headerAt < s.header.size()) {
                const std::size_t take = std::min(length, s.header.size() - s.headerAt);
                std::memcpy(out, s.header.data() + s.headerAt, take);
                s.headerAt += take;
                out += take;
                length -= take;
            } else if (s.passOn > 0) {
                const std::size_t take = std::size_t(std::min<std::uint64_t>(length, s.passOn));
                if (const int code = s.readFile(out, take))
                    return code;
                s.passOn -= take;
                out += take;
                length -= take;
            } else {
                // At a chunk: a text chunk is skipped whole, any other passed on.
                if (const int code = s.readFile(s.header.data(), s.header.size()))
                    return code;
                const std::uint64_t data = LoadBe32(s.header.data());
                // IHDR must come first, so the first chunk is always passed on.
                if (s.pastFirstChunk && IsTextChunk(s.header.data() + 4)) {
                    if (const int code = s.readFile(nullptr, data + kChunkCrcBytes))
                        return code;
                    continue;
                }
                s.headerAt = 0;
                s.passOn = data + kChunkCrcBytes;
                s.pastFirstChunk = true;
            }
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
    readHeader(fileSize);
}

PngDecoder::PngDecoder(std::span<const std::uint8_t> data) : state_(std::make_unique<State>())
{
    state_->memory = data;
    readHeader(data.size());
}

void PngDecoder::readHeader(std::uint64_t dataBytes)
{
    State& s = *state_;
    s.ctx = NewSpngContext(0);
    spng_ctx* ctx = s.ctx.get();
    // A damaged checksum is an error in every chunk: tRNS, an ancillary
    // chunk, changes pixels too.
    s.check(spng_set_crc_action(ctx, SPNG_CRC_ERROR, SPNG_CRC_ERROR));
    s.check(spng_set_chunk_limits(ctx, limits::kMaxPngChunkBytes, limits::kMaxPngCachedChunkBytes));
    s.check(spng_set_image_limits(ctx, limits::kMaxPngWidth, INT32_MAX));
    s.check(spng_set_png_stream(ctx, State::Read, &s));
    s.check(spng_get_ihdr(ctx, &s.ihdr));
    limits::CheckPictureSize(limits::kPng, s.ihdr.width, s.ihdr.height, dataBytes);
}

PngDecoder::~PngDecoder() = default;

std::span<const std::uint8_t> PngDecoder::exif()
{
    State& s = *state_;
    if (!s.exifRead) {
        s.exifRead = true;
        spng_exif exif{};
        const int code = spng_get_exif(s.ctx.get(), &exif);
        if (code == 0)
            s.exif = {reinterpret_cast<const std::uint8_t*>(exif.data), exif.length};
        else if (code != SPNG_ECHUNKAVAIL)
            s.failure = code;
    }
    return s.exif;
}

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
    s.check(s.failure);
    spng_ctx* ctx = s.ctx.get();
    constexpr int kFormat = SPNG_FMT_RGBA8;
    const std::size_t rowBytes = std::size_t(s.ihdr.width) * 4;

    // The passes of an interlaced picture fill each row in turn: the wanted
    // rows are kept until the last pass, every other row passes through one
    // buffer. libspng puts each pass's pixels into their places in the row.
    const bool interlaced = s.ihdr.interlace_method != SPNG_INTERLACE_NONE;
    std::vector<std::int32_t> kept;
    if (interlaced)
        for (const std::int32_t y : wanted)
            if (y >= 0 && std::uint32_t(y) < s.ihdr.height)
                kept.push_back(y);
    std::vector<std::uint8_t> keptRows(kept.size() * rowBytes);
    std::vector<std::uint8_t> row(rowBytes);

    s.check(spng_decode_image(ctx, nullptr, 0, kFormat, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE));
    for (;;) {
        ThrowIfInterrupted();
        spng_row_info info{};
        s.check(spng_get_row_info(ctx, &info));
        const auto y = std::int32_t(info.row_num);
        std::uint8_t* out = row.data();
        if (interlaced) {
            const auto at = std::lower_bound(kept.begin(), kept.end(), y);
            if (at != kept.end() && *at == y)
                out = keptRows.data() + std::size_t(at - kept.begin()) * rowBytes;
        }
        const int code = spng_decode_row(ctx, out, rowBytes);
        if (code != 0 && code != SPNG_EOI)
            s.check(code);
        if (!interlaced && IsWanted(wanted, y))
            sink(y, out);
        if (code == SPNG_EOI)
            break;
    }
    // The chunks after the image data, to IEND: a file cut short there fails too.
    s.check(spng_decode_chunks(ctx));
    for (std::size_t i = 0; i < kept.size(); ++i)
        sink(kept[i], keptRows.data() + i * rowBytes);
}

RgbaImage DecodePng(std::span<const std::uint8_t> data)
{
    PngDecoder decoder(data);
    RgbaImage image{decoder.width(), decoder.height(), {}};
    image.rgba.resize(std::size_t(image.width) * std::size_t(image.height) * 4);
    const std::size_t rowBytes = std::size_t(image.width) * 4;
    decoder.decode(AllRows(image.height), [&](std::int32_t y, const std::uint8_t* rgba) {
        std::memcpy(image.rgba.data() + std::size_t(y) * rowBytes, rgba, rowBytes);
    });
    return image;
}

} // namespace bqw
