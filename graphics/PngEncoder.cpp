// The PNG encoder: one pass over the pixels finds the layouts that hold them
// exactly (see the header); libspng deflates each candidate into memory, and
// the shortest file is kept, the first of equals.
//
// Which candidates, measured on photos, logos and gradients of 16 to 512
// pixels against zlib level 9 with the per-row filter choice (what Pillow's
// optimize does), which takes 0.15 to 0.7 s for one 512 x 512 photo
// (bench/README.md):
// - Filtered rows deflated as runs (Z_RLE) come within a few percent of it
//   on photos in some 20 to 40 ms: their matches are short and near.
// - Pictures with runs of equal pixels (logos, drawings) compress far better
//   unfiltered, where whole stretches repeat: zlib level 8 finds nearly all
//   that level 9 does at half its cost on blurred edges and soft shadows.
// - Level 9 on the filtered rows, zlib's slowest search, is tried where it is
//   cheap: small pictures, and ones whose runs alone pack them 64-fold and
//   more (gradients).
// - A palette, unfiltered or filtered at level 6, where it is possible.
#include "graphics/PngEncoder.h"

#include "base/Exceptions.h"
#include "graphics/SpngContext.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

#include <zlib.h>

namespace bqw {
namespace {

constexpr std::size_t kMaxPaletteColours = 256;

// How libspng filters and deflates the rows.
struct Deflate {
    int filterChoice;
    int level;
    int strategy;
};

constexpr Deflate kFilteredRuns{SPNG_FILTER_CHOICE_ALL, 9, Z_RLE};
constexpr Deflate kFilteredMatches{SPNG_FILTER_CHOICE_ALL, 9, Z_FILTERED};
constexpr Deflate kUnfiltered{SPNG_DISABLE_FILTERING, 8, Z_DEFAULT_STRATEGY};
constexpr Deflate kFilteredPalette{SPNG_FILTER_CHOICE_ALL, 6, Z_FILTERED};

// Pictures of up to 128 x 128 pixels (icons) try every candidate: together
// some milliseconds.
constexpr std::size_t kSmallPixels = 128 * 128;
// Runs pack a picture's rows to less than 1/64: level 9 then finds its long
// matches fast.
constexpr std::size_t kRunsPackRatio = 64;
// At least 1 pixel in 3 repeats its left neighbour: a drawing, worth trying
// unfiltered. Photos have far fewer (but for clipped skies and shadows).
constexpr std::size_t kFlatShare = 3;

// A pixel's r, g, b, a as one number, red in the high byte.
std::uint32_t PixelKey(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// The distinct colours of a picture while there are at most 256, each with its
// index in order of first appearance: an open-addressed table four times as
// large as the palette can grow.
class ColourTable {
public:
    // The colour's index, a new one for a colour not seen yet; nothing once
    // the table would pass 256 colours.
    std::optional<std::uint8_t> index(std::uint32_t key)
    {
        std::size_t slot = (key * 2654435761u) >> (32 - kSlotBits);
        for (;; slot = (slot + 1) & (kSlots - 1)) {
            if (indices_[slot] < 0)
                break;
            if (keys_[slot] == key)
                return std::uint8_t(indices_[slot]);
        }
        if (colours_.size() == kMaxPaletteColours)
            return std::nullopt;
        keys_[slot] = key;
        indices_[slot] = std::int16_t(colours_.size());
        colours_.push_back(key);
        return std::uint8_t(colours_.size() - 1);
    }
    const std::vector<std::uint32_t>& colours() const { return colours_; }

private:
    static constexpr unsigned kSlotBits = 10;
    static constexpr std::size_t kSlots = std::size_t(1) << kSlotBits;
    std::array<std::uint32_t, kSlots> keys_{};
    std::array<std::int16_t, kSlots> indices_ = [] {
        std::array<std::int16_t, kSlots> empty{};
        empty.fill(-1);
        return empty;
    }();
    std::vector<std::uint32_t> colours_;
};

// What one pass over the pixels finds out.
struct Survey {
    bool opaque = true;
    bool grey = true;
    bool binaryAlpha = true; // every alpha 0 or 255
    bool oneClearColour = true; // every pixel of alpha 0 has the same r, g, b
    std::uint32_t clearColour = 0; // that colour's key, alpha 0
    bool seenClear = false;
    std::size_t repeats = 0; // pixels equal to their left neighbour
    // The palette index of each pixel and the colours, while at most 256.
    bool fewColours = true;
    std::vector<std::uint8_t> indices;
    std::vector<std::uint32_t> colours;
};

Survey Look(const RgbaImage& image)
{
    Survey s;
    const std::size_t pixels = std::size_t(image.width) * std::size_t(image.height);
    ColourTable table;
    s.indices.resize(pixels);
    const std::uint8_t* p = image.rgba.data();
    const auto width = std::size_t(image.width);
    for (std::size_t i = 0; i < pixels; ++i, p += 4) {
        s.grey = s.grey && p[0] == p[1] && p[1] == p[2];
        if (i % width != 0 && std::memcmp(p, p - 4, 4) == 0)
            ++s.repeats;
        if (p[3] != 255) {
            s.opaque = false;
            if (p[3] != 0) {
                s.binaryAlpha = false;
            } else if (!s.seenClear) {
                s.seenClear = true;
                s.clearColour = PixelKey(p);
            } else if (PixelKey(p) != s.clearColour) {
                s.oneClearColour = false;
            }
        }
        if (s.fewColours) {
            if (const std::optional<std::uint8_t> index = table.index(PixelKey(p)))
                s.indices[i] = *index;
            else
                s.fewColours = false;
        }
    }
    if (s.fewColours)
        s.colours = table.colours();
    else
        s.indices.clear();
    // A key colour stands for alpha 0 only if no opaque pixel has it.
    if (s.binaryAlpha && s.oneClearColour && s.seenClear)
        for (std::size_t i = 0; i < pixels && s.oneClearColour; ++i)
            s.oneClearColour = PixelKey(&image.rgba[4 * i]) != (s.clearColour | 0xFF);
    return s;
}

// The survey that leaves every pixel's four bytes in the file.
Survey AllChannels(Survey s)
{
    s.opaque = s.grey = s.binaryAlpha = s.fewColours = false;
    s.indices.clear();
    s.colours.clear();
    return s;
}

// One way to store the picture: its header, palette and transparency chunks
// and the rows in the file's own layout.
struct Layout {
    spng_ihdr ihdr{};
    std::optional<spng_plte> plte;
    std::optional<spng_trns> trns;
    std::vector<std::uint8_t> rows; // empty: the picture's own r, g, b, a bytes
};

spng_ihdr Header(const RgbaImage& image, std::uint8_t colourType, std::uint8_t bitDepth)
{
    spng_ihdr ihdr{};
    ihdr.width = std::uint32_t(image.width);
    ihdr.height = std::uint32_t(image.height);
    ihdr.bit_depth = bitDepth;
    ihdr.color_type = colourType;
    return ihdr;
}

// The fewest channels that hold the pixels, 8 bits each.
Layout Truecolour(const RgbaImage& image, const Survey& s)
{
    const bool keyed = !s.opaque && s.binaryAlpha && s.oneClearColour;
    const bool alphaChannel = !s.opaque && !keyed;
    std::uint8_t colourType = 0;
    std::size_t channels = 0;
    if (s.grey) {
        colourType = alphaChannel ? SPNG_COLOR_TYPE_GRAYSCALE_ALPHA : SPNG_COLOR_TYPE_GRAYSCALE;
        channels = alphaChannel ? 2 : 1;
    } else {
        colourType = alphaChannel ? SPNG_COLOR_TYPE_TRUECOLOR_ALPHA : SPNG_COLOR_TYPE_TRUECOLOR;
        channels = alphaChannel ? 4 : 3;
    }
    Layout layout;
    layout.ihdr = Header(image, colourType, 8);
    if (keyed) {
        spng_trns trns{};
        trns.gray = trns.red = std::uint16_t(s.clearColour >> 24);
        trns.green = std::uint16_t((s.clearColour >> 16) & 0xFF);
        trns.blue = std::uint16_t((s.clearColour >> 8) & 0xFF);
        layout.trns = trns;
    }
    if (channels == 4)
        return layout;
    // The channels kept of each pixel: grey is its red, alpha its fourth byte.
    static constexpr std::array<std::size_t, 4> kGrey{0, 3, 0, 0}, kColour{0, 1, 2, 3};
    const std::array<std::size_t, 4>& kept = s.grey ? kGrey : kColour;
    const std::size_t pixels = std::size_t(image.width) * std::size_t(image.height);
    layout.rows.resize(pixels * channels);
    std::uint8_t* out = layout.rows.data();
    const std::uint8_t* p = image.rgba.data();
    for (std::size_t i = 0; i < pixels; ++i, p += 4)
        for (std::size_t c = 0; c < channels; ++c)
            *out++ = p[kept[c]];
    return layout;
}

// A palette of the picture's colours, the translucent ones first so that tRNS
// stops after them, at the fewest bits per index.
Layout Palette(const RgbaImage& image, const Survey& s)
{
    const std::size_t n = s.colours.size();
    std::vector<std::uint8_t> order(n); // new index of each first-seen index
    std::uint32_t next = 0;
    for (const bool translucent : {true, false})
        for (std::size_t i = 0; i < n; ++i)
            if (((s.colours[i] & 0xFF) != 255) == translucent)
                order[i] = std::uint8_t(next++);

    Layout layout;
    const std::uint8_t bits = n <= 2 ? 1 : n <= 4 ? 2 : n <= 16 ? 4 : 8;
    layout.ihdr = Header(image, SPNG_COLOR_TYPE_INDEXED, bits);
    spng_plte plte{};
    spng_trns trns{};
    plte.n_entries = std::uint32_t(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t c = s.colours[i];
        spng_plte_entry& entry = plte.entries[order[i]];
        entry.red = std::uint8_t(c >> 24);
        entry.green = std::uint8_t(c >> 16);
        entry.blue = std::uint8_t(c >> 8);
        trns.type3_alpha[order[i]] = std::uint8_t(c);
        if ((c & 0xFF) != 255)
            ++trns.n_type3_entries;
    }
    layout.plte = plte;
    if (trns.n_type3_entries > 0)
        layout.trns = trns;

    const auto width = std::size_t(image.width);
    const std::size_t rowBytes = (width * bits + 7) / 8;
    layout.rows.assign(rowBytes * std::size_t(image.height), 0);
    const std::uint8_t* index = s.indices.data();
    for (std::size_t y = 0; y < std::size_t(image.height); ++y) {
        std::uint8_t* row = layout.rows.data() + y * rowBytes;
        for (std::size_t x = 0; x < width; ++x) {
            const std::size_t bit = x * bits;
            row[bit / 8] |= std::uint8_t(order[*index++] << (8 - bits - bit % 8));
        }
    }
    return layout;
}

[[noreturn]] void Fail(int code)
{
    throw EPNG(std::string("PNG encoding error: ") + spng_strerror(code));
}

void Check(int code)
{
    if (code != 0)
        Fail(code);
}

// libspng's writes, appended to a file in memory.
struct Output {
    std::vector<std::uint8_t> bytes;
    std::exception_ptr failure; // a failed append, rethrown once libspng returns

    static int Write(spng_ctx*, void* user, void* data, std::size_t length)
    {
        Output& out = *static_cast<Output*>(user);
        try {
            const auto* from = static_cast<const std::uint8_t*>(data);
            out.bytes.insert(out.bytes.end(), from, from + length);
            return 0;
        } catch (...) {
            out.failure = std::current_exception();
            return SPNG_IO_ERROR;
        }
    }
};

std::vector<std::uint8_t> Encode(const RgbaImage& image, const Layout& layout, const Deflate& deflate)
{
    const SpngContext owned = NewSpngContext(SPNG_CTX_ENCODER);
    spng_ctx* ctx = owned.get();
    Output out;
    Check(spng_set_png_stream(ctx, Output::Write, &out));
    // libspng copies the chunks it is given, through pointers to non-const.
    Layout chunks{layout.ihdr, layout.plte, layout.trns, {}};
    Check(spng_set_ihdr(ctx, &chunks.ihdr));
    if (chunks.plte)
        Check(spng_set_plte(ctx, &*chunks.plte));
    if (chunks.trns)
        Check(spng_set_trns(ctx, &*chunks.trns));
    Check(spng_set_option(ctx, SPNG_FILTER_CHOICE, deflate.filterChoice));
    Check(spng_set_option(ctx, SPNG_IMG_COMPRESSION_LEVEL, deflate.level));
    Check(spng_set_option(ctx, SPNG_IMG_COMPRESSION_STRATEGY, deflate.strategy));
    const std::vector<std::uint8_t>& rows = layout.rows.empty() ? image.rgba : layout.rows;
    const int code = spng_encode_image(ctx, rows.data(), rows.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    if (out.failure)
        std::rethrow_exception(out.failure);
    Check(code);
    return std::move(out.bytes);
}

} // namespace

std::vector<std::uint8_t> EncodePng(const RgbaImage& image, PngColours colours)
{
    if (image.width <= 0 || image.height <= 0)
        throw EPNG("PNG encoding error: a picture of no pixels");
    if (image.rgba.size() != std::size_t(image.width) * std::size_t(image.height) * 4)
        throw std::invalid_argument("the RGBA bytes do not match the picture's size");

    const Survey survey = colours == PngColours::Rgba ? AllChannels(Look(image)) : Look(image);
    const std::size_t pixels = std::size_t(image.width) * std::size_t(image.height);
    const bool small = pixels <= kSmallPixels;
    std::vector<std::uint8_t> best;
    const auto keepSmaller = [&best](std::vector<std::uint8_t> file) {
        if (best.empty() || file.size() < best.size())
            best = std::move(file);
    };

    const Layout truecolour = Truecolour(image, survey);
    keepSmaller(Encode(image, truecolour, kFilteredRuns));
    const std::size_t rawBytes = truecolour.rows.empty() ? image.rgba.size() : truecolour.rows.size();
    if (small || best.size() < rawBytes / kRunsPackRatio)
        keepSmaller(Encode(image, truecolour, kFilteredMatches));
    if (small || survey.repeats >= pixels / kFlatShare)
        keepSmaller(Encode(image, truecolour, kUnfiltered));
    if (survey.fewColours) {
        const Layout palette = Palette(image, survey);
        keepSmaller(Encode(image, palette, kUnfiltered));
        keepSmaller(Encode(image, palette, kFilteredPalette));
    }
    return best;
}

} // namespace bqw
