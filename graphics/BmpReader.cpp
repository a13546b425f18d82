// Decoding of Windows bitmap files into 24-bit colour bitmaps.
//
// The file is parsed in three steps: the headers become a Layout (size, pixel
// format, where the colour table and the pixels are), every size is checked in
// 64-bit arithmetic against the file's length before the output is allocated,
// and then the rows are unpacked, either directly or through the RLE decoder.
// The choices for damaged files are listed in BmpReader.h.
#include "graphics/BmpReader.h"

#include "graphics/Exceptions.h"
#include "graphics/Dib.h"
#include "graphics/FileData.h"
#include "graphics/LittleEndian.h"

#include <algorithm>
#include <array>
#include <bit>

namespace bqw {
namespace {

constexpr std::uint64_t kFileHeaderSize = 14;
constexpr std::uint64_t kInfoHeaderSize = kBitmapInfoHeaderBytes;

// Larger pictures are refused before allocating: far above any real photo.
constexpr std::uint64_t kMaxBitmapBytes = std::uint64_t(1) << 31;
// RLE data can describe a huge picture in a few bytes (an end-of-bitmap escape
// leaves everything unset), so beyond this size it must carry some data.
constexpr std::uint64_t kRleFreePixels = std::uint64_t(1) << 24;
constexpr std::uint64_t kRleMaxPixelsPerByte = 1024;

constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiRle8 = 1;
constexpr std::uint32_t kBiRle4 = 2;
constexpr std::uint32_t kBiBitFields = 3;
constexpr std::uint32_t kBiAlphaBitFields = 6;

[[noreturn]] void ThrowTruncated()
{
    throw EReadError("Stream read error");
}

[[noreturn]] void ThrowInvalid()
{
    throw EInvalidGraphic("Bitmap image is not valid");
}

// Little-endian fields. Callers check that the bytes are inside the file.
std::uint16_t ReadU16(std::span<const std::uint8_t> data, std::uint64_t at)
{
    return LoadLe16(data.data() + at);
}

std::uint32_t ReadU32(std::span<const std::uint8_t> data, std::uint64_t at)
{
    return LoadLe32(data.data() + at);
}

enum class Encoding { Plain, BitFields, Rle8, Rle4 };

// What the headers say, in a form that no longer depends on the header kind.
struct Layout {
    std::int64_t width = 0;
    std::int64_t height = 0; // always positive; topDown keeps the sign
    bool topDown = false;
    unsigned bits = 0;
    Encoding encoding = Encoding::Plain;
    std::array<std::uint32_t, 3> masks{}; // red, green, blue
    std::uint64_t paletteStart = 0;       // first byte after headers and masks
    std::uint64_t paletteEntrySize = 4;
    std::uint64_t declaredColours = 0; // colour table entries the header claims
};

using Palette = std::array<Rgb, 256>;

// The bytes that headers, masks and colour table can occupy lie within the
// first kHeadBytes of a file; a streamed file is parsed from those alone.
constexpr std::uint64_t kHeadBytes = 4096;

// The file as the parser sees it: its first bytes (all of them for a file held
// in memory) and its full size. Every read below the size checks stays in head.
struct FileView {
    std::span<const std::uint8_t> head;
    std::uint64_t size = 0;
};

// One colour channel of a bit-field pixel, scaled to 0..255 with rounding.
class Channel {
public:
    // The mask is empty or one run of set bits (ParseHeaders checks).
    explicit Channel(std::uint32_t mask) : mask_(mask)
    {
        if (mask == 0)
            return;
        shift_ = unsigned(std::countr_zero(mask));
        max_ = std::uint64_t(mask) >> shift_;
    }

    std::uint8_t operator()(std::uint32_t pixel) const
    {
        if (max_ == 0)
            return 0;
        const std::uint64_t value = (pixel & mask_) >> shift_;
        return std::uint8_t((value * 255 + max_ / 2) / max_);
    }

private:
    std::uint32_t mask_ = 0;
    unsigned shift_ = 0;
    std::uint64_t max_ = 0;
};

bool IsOs2InfoHeader(std::uint32_t size)
{
    return size == 16 || size == 64;
}

// The header kind from its size: OS/2 1.x core (12), OS/2 2.x (16 or 64) or
// Windows (40, 52, 56, 108, 124).
std::uint32_t ReadHeaderSize(const FileView& view)
{
    if (view.size < kFileHeaderSize + 4)
        ThrowTruncated();
    const std::uint32_t headerSize = ReadU32(view.head, kFileHeaderSize);
    switch (headerSize) {
    case 12: case 16: case 40: case 52: case 56: case 64: case 108: case 124:
        break;
    default:
        ThrowInvalid();
    }
    if (view.size < kFileHeaderSize + headerSize)
        ThrowTruncated();
    return headerSize;
}

// The fields every header kind has, and the two that only the 40-byte family has.
struct HeaderFields {
    std::uint16_t planes = 0;
    std::uint32_t compression = kBiRgb;
    std::uint32_t coloursUsed = 0;
};

HeaderFields ReadSizeAndDepth(std::span<const std::uint8_t> file, std::uint32_t headerSize, Layout& layout)
{
    const std::uint64_t h = kFileHeaderSize;
    HeaderFields fields;
    if (headerSize == 12) {
        // OS/2 1.x core header: unsigned 16-bit sizes, 3-byte palette entries.
        layout.width = ReadU16(file, h + 4);
        layout.height = ReadU16(file, h + 6);
        fields.planes = ReadU16(file, h + 8);
        layout.bits = ReadU16(file, h + 10);
        layout.paletteEntrySize = 3;
    } else {
        // Every longer header starts with the fields of the 40-byte one; the short
        // OS/2 2.x header stops after the bit count and the rest count as 0.
        layout.width = std::int32_t(ReadU32(file, h + 4));
        const std::int64_t height = std::int32_t(ReadU32(file, h + 8));
        layout.topDown = height < 0;
        layout.height = height < 0 ? -height : height;
        fields.planes = ReadU16(file, h + 12);
        layout.bits = ReadU16(file, h + 14);
        if (headerSize >= kInfoHeaderSize) {
            fields.compression = ReadU32(file, h + 16);
            fields.coloursUsed = ReadU32(file, h + 32);
        }
    }

    if (fields.planes != 1 || layout.width <= 0 || layout.height <= 0 || layout.height > INT32_MAX)
        ThrowInvalid();
    switch (layout.bits) {
    case 1: case 2: case 4: case 8: case 16: case 24: case 32:
        break;
    default:
        ThrowInvalid();
    }
    return fields;
}

// Sets the encoding the compression field names; returns the bytes of bit
// masks that follow the header.
std::uint64_t ReadEncoding(std::uint32_t compression, std::uint32_t headerSize, Layout& layout)
{
    std::uint64_t maskBytes = 0;
    switch (compression) {
    case kBiRgb:
        layout.encoding = Encoding::Plain;
        break;
    case kBiRle8:
        if (layout.bits != 8)
            ThrowInvalid();
        layout.encoding = Encoding::Rle8;
        break;
    case kBiRle4:
        if (layout.bits != 4)
            ThrowInvalid();
        layout.encoding = Encoding::Rle4;
        break;
    case kBiBitFields:
    case kBiAlphaBitFields:
        // In OS/2 2.x headers these numbers mean Huffman 1D and RLE24 instead.
        if (IsOs2InfoHeader(headerSize) || (layout.bits != 16 && layout.bits != 32))
            ThrowInvalid();
        layout.encoding = Encoding::BitFields;
        // The masks follow the first 40 header bytes: after a 40-byte header,
        // inside the longer ones.
        if (headerSize == kInfoHeaderSize)
            maskBytes = compression == kBiAlphaBitFields ? 16 : 12;
        break;
    default:
        // JPEG and PNG inside a bitmap, and anything unknown.
        ThrowInvalid();
    }
    if (layout.topDown && (layout.encoding == Encoding::Rle8 || layout.encoding == Encoding::Rle4))
        ThrowInvalid();
    return maskBytes;
}

// The red, green and blue masks: stored for bit fields, else the fixed ones.
void ReadMasks(std::span<const std::uint8_t> file, Layout& layout)
{
    if (layout.encoding == Encoding::BitFields) {
        for (std::size_t i = 0; i < 3; ++i) {
            const std::uint32_t mask = ReadU32(file, kFileHeaderSize + kInfoHeaderSize + 4 * i);
            // A channel is one run of bits; a mask with gaps has no sensible value.
            const std::uint64_t run = mask == 0 ? 0 : std::uint64_t(mask) >> std::countr_zero(mask);
            if ((run & (run + 1)) != 0)
                ThrowInvalid();
            layout.masks[i] = mask;
        }
    } else if (layout.bits == 16) {
        layout.masks = {0x7C00, 0x03E0, 0x001F};
    } else if (layout.bits == 32) {
        layout.masks = {0xFF0000, 0xFF00, 0xFF};
    }
}

Layout ParseHeaders(const FileView& view)
{
    const std::uint32_t headerSize = ReadHeaderSize(view);
    Layout layout;
    const HeaderFields fields = ReadSizeAndDepth(view.head, headerSize, layout);
    const std::uint64_t maskBytes = ReadEncoding(fields.compression, headerSize, layout);
    layout.paletteStart = kFileHeaderSize + headerSize + maskBytes;
    if (view.size < layout.paletteStart)
        ThrowTruncated();
    ReadMasks(view.head, layout);
    layout.declaredColours =
        fields.coloursUsed != 0 ? fields.coloursUsed : layout.bits <= 8 ? 1u << layout.bits : 0u;
    return layout;
}

std::uint64_t PixelStart(const FileView& file, const Layout& layout)
{
    const std::uint64_t offBits = ReadU32(file.head, 10);
    if (offBits >= layout.paletteStart && offBits <= file.size)
        return offBits;
    return layout.paletteStart + layout.declaredColours * layout.paletteEntrySize;
}

Palette ReadPalette(const FileView& file, const Layout& layout, std::uint64_t pixelStart)
{
    Palette palette{}; // entries the file does not define stay black
    if (layout.bits > 8)
        return palette;
    // A table that runs into the pixels ends where they start.
    const std::uint64_t count = std::min({layout.declaredColours, std::uint64_t(1) << layout.bits,
                                          (pixelStart - layout.paletteStart) / layout.paletteEntrySize});
    if (layout.paletteStart + count * layout.paletteEntrySize > file.size)
        ThrowTruncated();
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint8_t* entry = file.head.data() + layout.paletteStart + i * layout.paletteEntrySize;
        palette[i] = {entry[2], entry[1], entry[0]};
    }
    return palette;
}

void WriteRgb(std::uint8_t* out, Rgb colour)
{
    out[0] = colour.r;
    out[1] = colour.g;
    out[2] = colour.b;
}

// Bytes a row of pixels takes, and the distance between rows (padded to 4 bytes).
std::uint64_t RowBytes(const Layout& layout)
{
    return (std::uint64_t(layout.width) * layout.bits + 7) / 8;
}

std::uint64_t RowStride(const Layout& layout)
{
    return std::uint64_t(DibStride(layout.width, int(layout.bits)));
}

// Unpacks one stored row of an uncompressed or bit-field bitmap into r, g, b.
class RowDecoder {
public:
    RowDecoder(const Layout& layout, const Palette& palette)
        : layout_(layout), palette_(palette), red_(layout.masks[0]), green_(layout.masks[1]), blue_(layout.masks[2])
    {
    }

    void operator()(const std::uint8_t* in, std::uint8_t* out) const
    {
        const std::int64_t width = layout_.width;
        switch (layout_.bits) {
        case 1: case 2: case 4: case 8: {
            const unsigned bits = layout_.bits;
            const unsigned valueMask = (1u << bits) - 1;
            for (std::int64_t x = 0; x < width; ++x) {
                const std::uint64_t bit = std::uint64_t(x) * bits;
                const unsigned index = (in[bit / 8] >> (8 - bits - bit % 8)) & valueMask;
                WriteRgb(out + 3 * x, palette_[index]);
            }
            break;
        }
        case 16:
            for (std::int64_t x = 0; x < width; ++x) {
                const std::uint32_t v = LoadLe16(in + 2 * x);
                WriteRgb(out + 3 * x, {red_(v), green_(v), blue_(v)});
            }
            break;
        case 24:
            for (std::int64_t x = 0; x < width; ++x)
                WriteRgb(out + 3 * x, {in[3 * x + 2], in[3 * x + 1], in[3 * x]});
            break;
        case 32:
            for (std::int64_t x = 0; x < width; ++x) {
                const std::uint32_t v = LoadLe32(in + 4 * x);
                WriteRgb(out + 3 * x, {red_(v), green_(v), blue_(v)});
            }
            break;
        }
    }

private:
    const Layout& layout_;
    const Palette& palette_;
    Channel red_, green_, blue_;
};

// The stored row that picture row y (top row first) comes from.
std::uint64_t StoredRow(const Layout& layout, std::int64_t y)
{
    return std::uint64_t(layout.topDown ? y : layout.height - 1 - y);
}

// RLE8 and RLE4: pairs of (count, value) runs and 0-prefixed escapes, rows from
// the bottom. x and y count from the bottom-left corner and may move past the
// picture; only pixels inside it are written.
void DecodeRle(std::span<const std::uint8_t> data, bool rle4, const Palette& palette, Bitmap& bitmap)
{
    const std::int64_t width = bitmap.width();
    const std::int64_t height = bitmap.height();
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::size_t at = 0;

    // Writes `count` pixels from the left, the i-th coloured by index(i); the
    // ones past the right edge are dropped.
    auto emit = [&](std::int64_t count, auto index) {
        const std::int64_t visible = std::clamp<std::int64_t>(width - x, 0, count);
        std::uint8_t* out = bitmap.rowData(std::int32_t(height - 1 - y));
        for (std::int64_t i = 0; i < visible; ++i)
            WriteRgb(out + 3 * (x + i), palette[index(i)]);
        x += count;
    };

    while (y < height) {
        if (at == data.size()) {
            // Some writers leave out the final escape; before the last row the
            // data has simply run out.
            if (y == height - 1)
                return;
            ThrowTruncated();
        }
        if (data.size() - at < 2)
            ThrowTruncated();
        const std::uint8_t count = data[at];
        const std::uint8_t value = data[at + 1];
        at += 2;
        if (count != 0) {
            if (rle4)
                emit(count, [value](std::int64_t i) -> std::uint8_t { return i % 2 ? value & 0x0F : value >> 4; });
            else
                emit(count, [value](std::int64_t) -> std::uint8_t { return value; });
        } else if (value == 0) { // end of line
            x = 0;
            ++y;
        } else if (value == 1) { // end of bitmap
            return;
        } else if (value == 2) { // delta: move right and up
            if (data.size() - at < 2)
                ThrowTruncated();
            x += data[at];
            y += data[at + 1];
            at += 2;
        } else { // absolute run of `value` pixels, padded to a 16-bit boundary
            const std::size_t bytes = rle4 ? (value + 1u) / 2 : value;
            if (data.size() - at < bytes)
                ThrowTruncated();
            const std::uint8_t* run = data.data() + at;
            if (rle4)
                emit(value, [run](std::int64_t i) -> std::uint8_t { return i % 2 ? run[i / 2] & 0x0F : run[i / 2] >> 4; });
            else
                emit(value, [run](std::int64_t i) -> std::uint8_t { return run[i]; });
            at += std::min(bytes + bytes % 2, data.size() - at);
        }
    }
}

// What the headers and the file's size settle before any pixel is read.
struct Parsed {
    Layout layout;
    std::uint64_t pixelStart = 0;
    Palette palette{};
    bool rle = false;
};

Parsed Parse(const FileView& file)
{
    if (file.size < kFileHeaderSize)
        ThrowTruncated();
    if (file.head[0] != 'B' || file.head[1] != 'M')
        ThrowInvalid();

    Parsed p;
    p.layout = ParseHeaders(file);
    const Layout& layout = p.layout;
    const std::uint64_t pixels = std::uint64_t(layout.width) * std::uint64_t(layout.height);
    if (pixels > kMaxBitmapBytes / 3)
        ThrowInvalid();

    p.pixelStart = PixelStart(file, layout);
    p.palette = ReadPalette(file, layout, p.pixelStart);
    if (p.pixelStart > file.size)
        ThrowTruncated();

    p.rle = layout.encoding == Encoding::Rle8 || layout.encoding == Encoding::Rle4;
    if (p.rle) {
        if (pixels > kRleFreePixels && pixels / kRleMaxPixelsPerByte > file.size - p.pixelStart)
            ThrowInvalid();
        return p;
    }
    // The last row's padding may be missing: nothing is read from it. The sizes
    // cannot overflow since the pixel count is bounded above.
    if (p.pixelStart + RowStride(layout) * std::uint64_t(layout.height - 1) + RowBytes(layout) > file.size)
        ThrowTruncated();
    return p;
}

Bitmap DecodeWhole(std::span<const std::uint8_t> file, const Parsed& p)
{
    Bitmap bitmap(std::int32_t(p.layout.width), std::int32_t(p.layout.height));
    if (p.rle) {
        DecodeRle(file.subspan(std::size_t(p.pixelStart)), p.layout.encoding == Encoding::Rle4, p.palette, bitmap);
        return bitmap;
    }
    const RowDecoder decode(p.layout, p.palette);
    const std::uint64_t stride = RowStride(p.layout);
    for (std::int64_t y = 0; y < p.layout.height; ++y)
        decode(file.data() + p.pixelStart + StoredRow(p.layout, y) * stride, bitmap.rowData(std::int32_t(y)));
    return bitmap;
}

} // namespace

Bitmap ReadBmp(std::span<const std::uint8_t> file)
{
    if (file.empty())
        return {};
    return DecodeWhole(file, Parse(FileView{file, file.size()}));
}

struct BmpFileReader::State {
    UniqueFd fd;
    std::uint64_t size = 0;
    Parsed parsed;
};

BmpFileReader::BmpFileReader(const std::filesystem::path& path) : state_(std::make_unique<State>())
{
    State& s = *state_;
    s.fd = OpenRegularFile(path, &s.size);
    if (s.size == 0)
        return;
    std::vector<std::uint8_t> head(std::size_t(std::min(s.size, kHeadBytes)));
    ReadExactlyAt(s.fd.get(), 0, head);
    s.parsed = Parse(FileView{head, s.size});
}

BmpFileReader::~BmpFileReader() = default;

std::int32_t BmpFileReader::width() const
{
    return std::int32_t(state_->parsed.layout.width);
}

std::int32_t BmpFileReader::height() const
{
    return std::int32_t(state_->parsed.layout.height);
}

void BmpFileReader::decode(std::span<const std::int32_t> wanted, const RowSink& sink)
{
    State& s = *state_;
    const Parsed& p = s.parsed;
    if (s.size == 0)
        return;
    const auto inside = [&](std::int32_t y) { return y >= 0 && y < height(); };
    if (p.rle) {
        // Compressed rows can only be told apart by decoding from the start.
        std::vector<std::uint8_t> data(std::size_t(s.size - p.pixelStart));
        ReadExactlyAt(s.fd.get(), p.pixelStart, data);
        Bitmap bitmap(width(), height());
        DecodeRle(data, p.layout.encoding == Encoding::Rle4, p.palette, bitmap);
        for (const std::int32_t y : wanted)
            if (inside(y))
                sink(y, bitmap.rowData(y));
        return;
    }
    const RowDecoder decodeRow(p.layout, p.palette);
    const std::uint64_t stride = RowStride(p.layout);
    std::vector<std::uint8_t> stored(std::size_t(RowBytes(p.layout)));
    std::vector<std::uint8_t> rgb(std::size_t(p.layout.width) * 3);
    for (const std::int32_t y : wanted) {
        if (!inside(y))
            continue;
        ReadExactlyAt(s.fd.get(), p.pixelStart + StoredRow(p.layout, y) * stride, stored);
        decodeRow(stored.data(), rgb.data());
        sink(y, rgb.data());
    }
}

} // namespace bqw
