// Decoding of Windows bitmap files into 24-bit colour bitmaps.
//
// The file is parsed in three steps: the headers become a Layout (size, pixel
// format, where the colour table and the pixels are), every size is checked in
// 64-bit arithmetic against the file's length before the output is allocated,
// and then the rows are unpacked, either directly or through the RLE decoder.
// The choices for damaged files are listed in BmpReader.h.
#include "graphics/BmpReader.h"

#include "base/Exceptions.h"
#include "graphics/Dib.h"
#include "base/FileData.h"
#include "base/Interrupts.h"
#include "base/Limits.h"
#include "base/ByteOrder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <exception>
#include <optional>

namespace bqw {
namespace {

constexpr std::uint64_t kFileHeaderSize = 14;
constexpr std::uint64_t kInfoHeaderSize = kBitmapInfoHeaderBytes;

// RLE rows are decoded a band at a time: bands of about this many bytes of r, g, b.
constexpr std::uint64_t kRleBandBytes = std::uint64_t(1) << 20;
// RLE commands read between looks for an interrupt.
constexpr std::uint64_t kCommandsPerLook = std::uint64_t(1) << 16;

// An icon image's edge in pixels at most: far above any icon's.
constexpr std::int64_t kMaxIconEdge = 65536;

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

// The data as the parser sees it: its first bytes (all of them for data held
// in memory) and its full size. Headers, masks and colour table lie in head, so
// a field that head does not hold lies past the end of the data.
struct FileView {
    ByteReader head;
    std::uint64_t size = 0;
};

[[noreturn]] void Fail(ByteReader::Failure failure)
{
    failure();
    std::terminate(); // not reached: a failure throws
}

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
// Windows (40, 52, 56, 108, 124). An icon image takes any header of at least
// 40 bytes and reads the first 40.
std::uint32_t ReadHeaderSize(const FileView& view, std::uint64_t at, const DibRules& rules)
{
    const std::uint32_t headerSize = view.head.u32(at);
    if (rules.iconImage) {
        if (headerSize < kInfoHeaderSize)
            Fail(rules.invalid);
        return headerSize;
    }
    switch (headerSize) {
    case 12: case 16: case 40: case 52: case 56: case 64: case 108: case 124:
        break;
    default:
        Fail(rules.invalid);
    }
    view.head.bytes(at, headerSize);
    return headerSize;
}

// The fields of any header kind as those of the 40-byte one: the core header's
// 16-bit sizes widened, and the fields that the short OS/2 2.x header leaves
// out 0.
BitmapInfoHeader ReadInfoHeader(const ByteReader& head, std::uint64_t at, std::uint32_t headerSize)
{
    if (headerSize >= kInfoHeaderSize)
        return ReadBitmapInfoHeader(head, at);
    BitmapInfoHeader h;
    h.size = headerSize;
    if (headerSize == 12) {
        h.width = head.u16(at + 4);
        h.height = head.u16(at + 6);
        h.planes = head.u16(at + 8);
        h.bitCount = head.u16(at + 10);
    } else {
        h.width = head.i32(at + 4);
        h.height = head.i32(at + 8);
        h.planes = head.u16(at + 12);
        h.bitCount = head.u16(at + 14);
    }
    return h;
}

void ReadSizeAndDepth(const BitmapInfoHeader& h, const DibRules& rules, Layout& layout)
{
    layout.width = h.width;
    layout.bits = h.bitCount;
    if (rules.iconImage) {
        // The height counts the colour rows and the mask's; rows are bottom-up.
        layout.height = h.height / 2;
        if (layout.width <= 0 || layout.height <= 0 || layout.width > kMaxIconEdge || layout.height > kMaxIconEdge)
            Fail(rules.invalid);
        switch (layout.bits) {
        case 1: case 4: case 8: case 24: case 32:
            return;
        default:
            Fail(rules.invalid);
        }
    }
    if (h.size == 12)
        layout.paletteEntrySize = 3; // OS/2 1.x: 3-byte palette entries
    const std::int64_t height = h.height;
    layout.topDown = height < 0;
    layout.height = height < 0 ? -height : height;
    if (h.planes != 1 || layout.width <= 0 || layout.height <= 0 || layout.height > INT32_MAX)
        Fail(rules.invalid);
    switch (layout.bits) {
    case 1: case 2: case 4: case 8: case 16: case 24: case 32:
        break;
    default:
        Fail(rules.invalid);
    }
}

// Sets the encoding the compression field names; returns the bytes of bit
// masks that follow the header.
std::uint64_t ReadEncoding(std::uint32_t compression, std::uint32_t headerSize, const DibRules& rules, Layout& layout)
{
    if (rules.iconImage && compression != kBiRgb)
        Fail(rules.invalid);
    std::uint64_t maskBytes = 0;
    switch (compression) {
    case kBiRgb:
        layout.encoding = Encoding::Plain;
        break;
    case kBiRle8:
        if (layout.bits != 8)
            Fail(rules.invalid);
        layout.encoding = Encoding::Rle8;
        break;
    case kBiRle4:
        if (layout.bits != 4)
            Fail(rules.invalid);
        layout.encoding = Encoding::Rle4;
        break;
    case kBiBitFields:
    case kBiAlphaBitFields:
        // In OS/2 2.x headers these numbers mean Huffman 1D and RLE24 instead.
        if (IsOs2InfoHeader(headerSize) || (layout.bits != 16 && layout.bits != 32))
            Fail(rules.invalid);
        layout.encoding = Encoding::BitFields;
        // The masks follow the first 40 header bytes: after a 40-byte header,
        // inside the longer ones.
        if (headerSize == kInfoHeaderSize)
            maskBytes = compression == kBiAlphaBitFields ? 16 : 12;
        break;
    default:
        // JPEG and PNG inside a bitmap, and anything unknown.
        Fail(rules.invalid);
    }
    if (layout.topDown && (layout.encoding == Encoding::Rle8 || layout.encoding == Encoding::Rle4))
        Fail(rules.invalid);
    return maskBytes;
}

// The red, green and blue masks: stored for bit fields, else the fixed ones.
void ReadMasks(const ByteReader& head, std::uint64_t at, const DibRules& rules, Layout& layout)
{
    if (layout.encoding == Encoding::BitFields) {
        for (std::uint64_t i = 0; i < 3; ++i) {
            const std::uint32_t mask = head.u32(at + kInfoHeaderSize + 4 * i);
            // A channel is one run of bits; a mask with gaps has no sensible value.
            const std::uint64_t run = mask == 0 ? 0 : std::uint64_t(mask) >> std::countr_zero(mask);
            if ((run & (run + 1)) != 0)
                Fail(rules.invalid);
            layout.masks[i] = mask;
        }
    } else if (layout.bits == 16) {
        layout.masks = {0x7C00, 0x03E0, 0x001F};
    } else if (layout.bits == 32) {
        layout.masks = {0xFF0000, 0xFF00, 0xFF};
    }
}

// The headers from the information header at `at` on.
Layout ParseHeaders(const FileView& view, std::uint64_t at, const DibRules& rules, BitmapInfoHeader& header)
{
    const std::uint32_t headerSize = ReadHeaderSize(view, at, rules);
    header = ReadInfoHeader(view.head, at, headerSize);
    Layout layout;
    ReadSizeAndDepth(header, rules, layout);
    const std::uint64_t maskBytes = ReadEncoding(header.compression, headerSize, rules, layout);
    layout.paletteStart = at + headerSize + maskBytes;
    if (view.size < layout.paletteStart)
        Fail(rules.truncated);
    ReadMasks(view.head, at, rules, layout);
    layout.declaredColours =
        header.clrUsed != 0 ? header.clrUsed : layout.bits <= 8 ? 1u << layout.bits : 0u;
    if (rules.iconImage) {
        // An icon's table is exactly as long as it says, and only below 8 bits.
        if (layout.bits > 8)
            layout.declaredColours = 0;
        else if (layout.declaredColours > (1u << layout.bits))
            Fail(rules.invalid);
    }
    return layout;
}

// Where the pixels start: a bitmap file's bfOffBits when it is usable, else
// right after the declared colour table.
std::uint64_t PixelStart(const FileView& file, const Layout& layout, std::optional<std::uint64_t> offBits)
{
    if (offBits && *offBits >= layout.paletteStart && *offBits <= file.size)
        return *offBits;
    return layout.paletteStart + layout.declaredColours * layout.paletteEntrySize;
}

// The colour table's entries, and how many the data defines.
std::uint64_t ReadPalette(const FileView& file, const Layout& layout, std::uint64_t pixelStart,
                          const DibRules& rules, Palette& palette)
{
    palette = {}; // entries the data does not define stay black
    if (layout.bits > 8)
        return 0;
    // A table that runs into the pixels ends where they start.
    const std::uint64_t count = std::min({layout.declaredColours, std::uint64_t(1) << layout.bits,
                                          (pixelStart - layout.paletteStart) / layout.paletteEntrySize});
    if (layout.paletteStart + count * layout.paletteEntrySize > file.size)
        Fail(rules.truncated);
    const auto entries = file.head.bytes(layout.paletteStart, count * layout.paletteEntrySize);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* entry = entries.data() + i * layout.paletteEntrySize;
        palette[i] = {entry[2], entry[1], entry[0]};
    }
    return count;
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
    RowDecoder(const Layout& layout, const Palette& palette, std::uint64_t colours, const DibRules& rules)
        : layout_(layout), palette_(palette), colours_(colours), rules_(rules), red_(layout.masks[0]),
          green_(layout.masks[1]), blue_(layout.masks[2])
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
                // Past the table: black in a bitmap file, not valid in an icon.
                if (index >= colours_ && rules_.iconImage)
                    Fail(rules_.invalid);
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
    std::uint64_t colours_;
    const DibRules& rules_;
    Channel red_, green_, blue_;
};

// The stored row that picture row y (top row first) comes from.
std::uint64_t StoredRow(const Layout& layout, std::int64_t y)
{
    return std::uint64_t(layout.topDown ? y : layout.height - 1 - y);
}

// RLE8 and RLE4 (bitmap files only, so with their failures): pairs of (count,
// value) runs and 0-prefixed escapes, rows from the bottom. x and y count from
// the bottom-left corner and may move past the picture; only pixels inside it
// are written.
//
// The rows come bottom row first and each command may move on by any number
// of rows, so the picture is decoded in bands of rows: one pass over all the
// commands checks the data and notes where each band's commands begin, and
// then a band is decoded from there when one of its rows is wanted. Memory
// stays one band, whatever the picture's size.
class RleRows {
public:
    RleRows(std::span<const std::uint8_t> data, const Layout& layout, const Palette& palette)
        : data_(data), rle4_(layout.encoding == Encoding::Rle4), palette_(palette), width_(layout.width),
          height_(layout.height),
          bandRows_(std::clamp<std::int64_t>(std::int64_t(kRleBandBytes / (3 * std::uint64_t(layout.width))), 1,
                                             layout.height)),
          band_(std::size_t(bandRows_ * width_ * 3))
    {
        index();
    }

    std::int64_t bandRows() const { return bandRows_; }

    // Stored row y (from the bottom) as r, g, b; rows are asked for top down.
    const std::uint8_t* row(std::int64_t y)
    {
        const std::int64_t band = y / bandRows_;
        if (band != decodedBand_) {
            decode(band);
            decodedBand_ = band;
        }
        return band_.data() + std::size_t((y - band * bandRows_) * width_ * 3);
    }

private:
    struct Position {
        std::size_t at = 0;
        std::int64_t x = 0;
        std::int64_t y = 0;
        bool ended = false; // an end of bitmap, or of the data, came first
    };

    // Runs the commands from p while p.y < stopY; rowOut(y) gives the row to
    // write into, or nullptr to write nothing. Throws for data cut short.
    template <class RowOut>
    void run(Position& p, std::int64_t stopY, RowOut rowOut, auto onCommand) const
    {
        const std::span<const std::uint8_t> data = data_;
        // Writes `count` pixels from the left, the i-th coloured by index(i); the
        // ones past the right edge are dropped.
        auto emit = [&](std::int64_t count, auto index) {
            if (std::uint8_t* out = rowOut(p.y)) {
                const std::int64_t visible = std::clamp<std::int64_t>(width_ - p.x, 0, count);
                for (std::int64_t i = 0; i < visible; ++i)
                    WriteRgb(out + 3 * (p.x + i), palette_[index(i)]);
            }
            p.x += count;
        };
        while (!p.ended && p.y < stopY) {
            if (p.at == data.size()) {
                // Some writers leave out the final escape; before the last row the
                // data has simply run out.
                if (p.y == height_ - 1) {
                    p.ended = true;
                    return;
                }
                ThrowTruncated();
            }
            if (data.size() - p.at < 2)
                ThrowTruncated();
            const std::uint8_t count = data[p.at];
            const std::uint8_t value = data[p.at + 1];
            p.at += 2;
            if (count != 0) {
                if (rle4_)
                    emit(count, [value](std::int64_t i) -> std::uint8_t { return i % 2 ? value & 0x0F : value >> 4; });
                else
                    emit(count, [value](std::int64_t) -> std::uint8_t { return value; });
            } else if (value == 0) { // end of line
                p.x = 0;
                ++p.y;
            } else if (value == 1) { // end of bitmap
                p.ended = true;
            } else if (value == 2) { // delta: move right and up
                if (data.size() - p.at < 2)
                    ThrowTruncated();
                p.x += data[p.at];
                p.y += data[p.at + 1];
                p.at += 2;
            } else { // absolute run of `value` pixels, padded to a 16-bit boundary
                const std::size_t bytes = rle4_ ? (value + 1u) / 2 : value;
                if (data.size() - p.at < bytes)
                    ThrowTruncated();
                const std::uint8_t* run = data.data() + p.at;
                if (rle4_)
                    emit(value, [run](std::int64_t i) -> std::uint8_t { return i % 2 ? run[i / 2] & 0x0F : run[i / 2] >> 4; });
                else
                    emit(value, [run](std::int64_t i) -> std::uint8_t { return run[i]; });
                p.at += std::min(bytes + bytes % 2, data.size() - p.at);
            }
            onCommand(p);
        }
    }

    // The pass over all the commands: each band starts at the first position
    // that reaches its bottom row.
    void index()
    {
        const std::int64_t bands = (height_ + bandRows_ - 1) / bandRows_;
        starts_.reserve(std::size_t(bands));
        starts_.push_back({});
        std::uint64_t commands = 0;
        Position p;
        run(p, height_, [](std::int64_t) -> std::uint8_t* { return nullptr; }, [&](const Position& now) {
            while (std::int64_t(starts_.size()) < bands && now.y >= std::int64_t(starts_.size()) * bandRows_)
                starts_.push_back(now);
            if (++commands % kCommandsPerLook == 0)
                ThrowIfInterrupted();
        });
        p.ended = true;
        while (std::int64_t(starts_.size()) < bands)
            starts_.push_back(p);
    }

    void decode(std::int64_t band)
    {
        std::fill(band_.begin(), band_.end(), std::uint8_t(0)); // pixels left unset are black
        const std::int64_t bottom = band * bandRows_;
        const std::int64_t top = std::min(bottom + bandRows_, height_);
        Position p = starts_[std::size_t(band)];
        run(
            p, top,
            [&](std::int64_t y) { return band_.data() + std::size_t((y - bottom) * width_ * 3); },
            [](const Position&) {});
    }

    std::span<const std::uint8_t> data_;
    bool rle4_;
    const Palette& palette_;
    std::int64_t width_;
    std::int64_t height_;
    std::int64_t bandRows_;
    std::vector<std::uint8_t> band_;
    std::vector<Position> starts_;
    std::int64_t decodedBand_ = -1;
};

// What the headers and the data's size settle before any pixel is read.
struct Parsed {
    BitmapInfoHeader header;
    Layout layout;
    std::uint64_t pixelStart = 0;
    Palette palette{};
    std::uint64_t colours = 0; // palette entries the data defines
    bool rle = false;
};

// The device-independent bitmap whose information header is at `at`; offBits
// is a bitmap file's pixel offset.
Parsed ParseDib(const FileView& file, std::uint64_t at, std::optional<std::uint64_t> offBits, const DibRules& rules)
{
    Parsed p;
    p.layout = ParseHeaders(file, at, rules, p.header);
    const Layout& layout = p.layout;
    // An uncompressed picture's rows must all be in the data; a larger one
    // than this is refused before its rows are looked for.
    if (std::uint64_t(layout.width) * std::uint64_t(layout.height) > limits::kMaxPixels) {
        if (rules.iconImage)
            Fail(rules.invalid);
        limits::CheckPixelCount(std::uint64_t(layout.width), std::uint64_t(layout.height));
    }

    p.pixelStart = PixelStart(file, layout, offBits);
    p.colours = ReadPalette(file, layout, p.pixelStart, rules, p.palette);
    if (p.pixelStart > file.size)
        Fail(rules.truncated);

    p.rle = layout.encoding == Encoding::Rle8 || layout.encoding == Encoding::Rle4;
    if (p.rle) {
        limits::CheckPictureSize(limits::kRleBitmap, std::uint64_t(layout.width), std::uint64_t(layout.height),
                                 file.size - p.pixelStart);
        return p;
    }
    // The last row's padding may be missing: nothing is read from it. The sizes
    // cannot overflow since the pixel count is bounded above.
    if (p.pixelStart + RowStride(layout) * std::uint64_t(layout.height - 1) + RowBytes(layout) > file.size)
        Fail(rules.truncated);
    return p;
}

const DibRules kBitmapFile{ThrowTruncated, ThrowInvalid, false};

// A bitmap file: the 14-byte file header, then the device-independent bitmap.
Parsed Parse(const FileView& file)
{
    if (file.size < kFileHeaderSize)
        ThrowTruncated();
    if (file.head.u8(0) != 'B' || file.head.u8(1) != 'M')
        ThrowInvalid();
    return ParseDib(file, kFileHeaderSize, file.head.u32(10), kBitmapFile);
}

Bitmap DecodeWhole(std::span<const std::uint8_t> data, const Parsed& p, const DibRules& rules)
{
    Bitmap bitmap(std::int32_t(p.layout.width), std::int32_t(p.layout.height));
    const std::size_t rowBytes = std::size_t(p.layout.width) * 3;
    if (p.rle) {
        RleRows rows(data.subspan(std::size_t(p.pixelStart)), p.layout, p.palette);
        for (std::int64_t y = 0; y < p.layout.height; ++y) {
            ThrowIfInterrupted();
            const std::uint8_t* row = rows.row(std::int64_t(StoredRow(p.layout, y)));
            std::copy(row, row + rowBytes, bitmap.rowData(std::int32_t(y)));
        }
        return bitmap;
    }
    const RowDecoder decode(p.layout, p.palette, p.colours, rules);
    const std::uint64_t stride = RowStride(p.layout);
    for (std::int64_t y = 0; y < p.layout.height; ++y) {
        ThrowIfInterrupted();
        decode(data.data() + p.pixelStart + StoredRow(p.layout, y) * stride, bitmap.rowData(std::int32_t(y)));
    }
    return bitmap;
}

} // namespace

Bitmap ReadBmp(std::span<const std::uint8_t> file)
{
    if (file.empty())
        return {};
    return DecodeWhole(file, Parse(FileView{{file, ThrowTruncated}, file.size()}), kBitmapFile);
}

DibPicture DecodeDib(const ByteReader& data, std::uint64_t offset, const DibRules& rules)
{
    const FileView view{data, data.size()};
    const Parsed p = ParseDib(view, offset, std::nullopt, rules);
    DibPicture picture;
    picture.header = p.header;
    picture.table.assign(p.palette.begin(), p.palette.begin() + std::ptrdiff_t(p.colours));
    picture.color = DecodeWhole(data.bytes(0, data.size()), p, rules);
    picture.pixelStart = p.pixelStart;
    picture.pixelEnd = p.pixelStart + RowStride(p.layout) * std::uint64_t(p.layout.height);
    return picture;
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
    s.parsed = Parse(FileView{{head, ThrowTruncated}, s.size});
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
        // The commands are read whole: a row's depend on all before them.
        std::vector<std::uint8_t> data(std::size_t(s.size - p.pixelStart));
        ReadExactlyAt(s.fd.get(), p.pixelStart, data);
        RleRows rows(data, p.layout, p.palette);
        for (const std::int32_t y : wanted) {
            ThrowIfInterrupted();
            if (inside(y))
                sink(y, rows.row(std::int64_t(StoredRow(p.layout, y))));
        }
        return;
    }
    const RowDecoder decodeRow(p.layout, p.palette, p.colours, kBitmapFile);
    const std::uint64_t stride = RowStride(p.layout);
    std::vector<std::uint8_t> stored(std::size_t(RowBytes(p.layout)));
    std::vector<std::uint8_t> rgb(std::size_t(p.layout.width) * 3);
    for (const std::int32_t y : wanted) {
        ThrowIfInterrupted();
        if (!inside(y))
            continue;
        ReadExactlyAt(s.fd.get(), p.pixelStart + StoredRow(p.layout, y) * stride, stored);
        decodeRow(stored.data(), rgb.data());
        sink(y, rgb.data());
    }
}

} // namespace bqw
