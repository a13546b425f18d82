// The PNG layout: one pass over the pixels surveys them (alpha, greyness, the
// colours while there are at most 256), a second one, only for a cut-out
// whose clear colour cannot serve, looks for a free key colour; then a
// palette's rows are written out, and grey or RGB rows are made one at a time
// as they are filtered.
#include "graphics/PngLayout.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstring>
#include <optional>

namespace bqw {
namespace {

constexpr std::size_t kMaxPaletteColours = 256;
// A palette pays for its PLTE and tRNS chunks when they take less than this
// share of the pixels' bytes: on icons of a few hundred pixels and many
// colours the truecolour rows are smaller.
constexpr std::size_t kPaletteShare = 4;
// The side of the cube of colours around the clear colour where a free key
// is looked for: 4096 colours, more than a cut-out's opaque pixels fill there
// but for odd pictures, which then keep an alpha channel.
constexpr int kKeyCube = 16;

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
    std::vector<std::uint32_t> take() { return std::move(colours_); }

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
    bool binaryAlpha = true;    // every alpha 0 or 255
    bool greyShown = true;      // every pixel of alpha above 0 has r = g = b
    bool greyClear = true;      // every pixel of alpha 0 has r = g = b, so that
                                // a grey file keeps its colour
    const std::uint8_t* firstClear = nullptr;
    // The palette index of each pixel and the colours, while at most 256.
    bool fewColours = true;
    std::vector<std::uint8_t> indices;
    std::vector<std::uint32_t> colours;
};

Survey Look(const RgbaImage& image, std::size_t pixels)
{
    Survey s;
    ColourTable table;
    std::uint32_t lastKey = 0;
    s.indices.resize(pixels);
    const std::uint8_t* p = image.rgba.data();
    for (std::size_t i = 0; i < pixels; ++i, p += 4) {
        const bool grey = p[0] == p[1] && p[1] == p[2];
        if (p[3] == 0) {
            s.opaque = false;
            s.greyClear = s.greyClear && grey;
            if (!s.firstClear)
                s.firstClear = p;
        } else {
            s.greyShown = s.greyShown && grey;
            if (p[3] != 255)
                s.opaque = s.binaryAlpha = false;
        }
        if (s.fewColours) {
            // A run of one colour (a drawing's) is looked up once.
            const std::uint32_t key = PixelKey(p);
            if (i > 0 && key == lastKey) {
                s.indices[i] = s.indices[i - 1];
            } else if (const std::optional<std::uint8_t> index = table.index(key)) {
                s.indices[i] = *index;
                lastKey = key;
            } else {
                s.fewColours = false;
            }
        }
    }
    if (s.fewColours)
        s.colours = table.take();
    else
        s.indices = {};
    return s;
}

// The grey level nearest the clear pixels' first one that no opaque pixel
// has, lower first among equals; nothing when all 256 are taken.
std::optional<std::array<std::uint8_t, 3>> GreyKey(const RgbaImage& image, std::size_t pixels, const Survey& s)
{
    std::bitset<256> taken;
    for (const std::uint8_t* p = image.rgba.data(); p != image.rgba.data() + 4 * pixels; p += 4)
        if (p[3] != 0)
            taken.set(p[0]);
    const int target = s.firstClear[0];
    for (int d = 0; d < 256; ++d)
        for (const int v : {target - d, target + d})
            if (v >= 0 && v < 256 && !taken.test(std::size_t(v)))
                return std::array<std::uint8_t, 3>{std::uint8_t(v), std::uint8_t(v), std::uint8_t(v)};
    return std::nullopt;
}

// The colour nearest the clear pixels' first one (the sum of the channels'
// differences; then the lowest red, green, blue) that no opaque pixel has,
// looked for in a cube of colours around it; nothing when all are taken.
std::optional<std::array<std::uint8_t, 3>> ColourKey(const RgbaImage& image, std::size_t pixels, const Survey& s)
{
    std::array<int, 3> base{};
    for (std::size_t c = 0; c < 3; ++c)
        base[c] = std::clamp(int(s.firstClear[c]) - kKeyCube / 2 + 1, 0, 256 - kKeyCube);
    std::bitset<std::size_t(kKeyCube) * kKeyCube * kKeyCube> taken;
    for (const std::uint8_t* p = image.rgba.data(); p != image.rgba.data() + 4 * pixels; p += 4) {
        if (p[3] == 0)
            continue;
        const unsigned r = unsigned(p[0] - base[0]), g = unsigned(p[1] - base[1]), b = unsigned(p[2] - base[2]);
        if (r < unsigned(kKeyCube) && g < unsigned(kKeyCube) && b < unsigned(kKeyCube))
            taken.set((r * kKeyCube + g) * kKeyCube + b);
    }
    std::optional<std::array<std::uint8_t, 3>> best;
    int bestDistance = 3 * kKeyCube;
    std::size_t slot = 0; // of (r, g, b) in taken, in the loops' order
    for (int r = 0; r < kKeyCube; ++r)
        for (int g = 0; g < kKeyCube; ++g)
            for (int b = 0; b < kKeyCube; ++b) {
                if (taken.test(slot++))
                    continue;
                const std::array<int, 3> colour{base[0] + r, base[1] + g, base[2] + b};
                int distance = 0;
                for (std::size_t c = 0; c < 3; ++c)
                    distance += std::abs(colour[c] - int(s.firstClear[c]));
                if (distance < bestDistance) {
                    bestDistance = distance;
                    best = {std::uint8_t(colour[0]), std::uint8_t(colour[1]), std::uint8_t(colour[2])};
                }
            }
    return best;
}

// Grey or RGB rows, with an alpha channel or, given a key, with the key's
// colour in place of every clear pixel (tRNS holds it).
PngLayout Truecolour(const RgbaImage& image, bool grey, bool alpha, const std::optional<std::array<std::uint8_t, 3>>& key)
{
    PngLayout layout;
    const std::size_t channels = (grey ? 1u : 3u) + (alpha ? 1u : 0u);
    layout.colourType = grey ? (alpha ? PngColourType::GreyAlpha : PngColourType::Grey)
                             : (alpha ? PngColourType::Rgba : PngColourType::Rgb);
    layout.pixelBytes = channels;
    layout.rowBytes = std::size_t(image.width) * channels;
    if (key) {
        // Two bytes a sample, big-endian, whatever the bit depth.
        for (std::size_t c = 0; c < (grey ? 1u : 3u); ++c)
            layout.transparency.insert(layout.transparency.end(), {0, (*key)[c]});
    }
    layout.key = key;
    return layout;
}

// A palette of the picture's colours, the translucent ones first so that tRNS
// stops after them, at the fewest bits per index.
PngLayout Palette(const RgbaImage& image, const Survey& s)
{
    const std::size_t n = s.colours.size();
    // The translucent colours by alpha (a ramp's indices then run as
    // smoothly as its alpha), then the opaque ones as first seen.
    std::vector<std::size_t> byEntry(n);
    for (std::size_t i = 0; i < n; ++i)
        byEntry[i] = i;
    const auto alpha = [&s](std::size_t i) { return s.colours[i] & 0xFF; };
    std::stable_sort(byEntry.begin(), byEntry.end(), [&](std::size_t a, std::size_t b) { return alpha(a) < alpha(b); });
    std::vector<std::uint8_t> order(n); // new index of each first-seen index
    std::size_t translucent = 0;
    for (std::size_t at = 0; at < n; ++at) {
        order[byEntry[at]] = std::uint8_t(at);
        translucent += alpha(byEntry[at]) != 255 ? 1u : 0u;
    }

    PngLayout layout;
    layout.colourType = PngColourType::Palette;
    layout.bitDepth = n <= 2 ? 1 : n <= 4 ? 2 : n <= 16 ? 4 : 8;
    layout.palette.resize(3 * n);
    layout.transparency.resize(translucent);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t c = s.colours[i];
        const std::size_t at = order[i];
        layout.palette[3 * at] = std::uint8_t(c >> 24);
        layout.palette[3 * at + 1] = std::uint8_t(c >> 16);
        layout.palette[3 * at + 2] = std::uint8_t(c >> 8);
        if (at < translucent)
            layout.transparency[at] = std::uint8_t(c);
    }

    const unsigned bits = layout.bitDepth;
    const auto width = std::size_t(image.width);
    layout.rowBytes = (width * bits + 7) / 8;
    layout.rows.assign(layout.rowBytes * std::size_t(image.height), 0);
    const std::uint8_t* index = s.indices.data();
    for (std::size_t y = 0; y < std::size_t(image.height); ++y) {
        std::uint8_t* row = layout.rows.data() + y * layout.rowBytes;
        for (std::size_t x = 0; x < width; ++x) {
            const std::size_t bit = x * bits;
            row[bit / 8] |= std::uint8_t(order[*index++] << (8 - bits - bit % 8));
        }
    }
    return layout;
}

// How many colours differ in r, g or b.
std::size_t DistinctRgb(std::vector<std::uint32_t> colours)
{
    for (std::uint32_t& c : colours)
        c >>= 8;
    std::sort(colours.begin(), colours.end());
    return std::size_t(std::unique(colours.begin(), colours.end()) - colours.begin());
}

} // namespace

PngLayout ChoosePngLayout(const RgbaImage& image, PngColours colours)
{
    const std::size_t pixels = std::size_t(image.width) * std::size_t(image.height);
    if (colours == PngColours::Rgba)
        return Truecolour(image, false, true, std::nullopt);
    const Survey s = Look(image, pixels);
    const bool grey = s.greyShown && s.greyClear;
    const std::size_t channels = (grey ? 1u : 3u) + (s.opaque ? 0u : 1u);
    // 8-bit indices hold grey pixels no smaller than grey does, and filtered
    // RGBA packs a few colours under soft alpha (a glow, a shadow) better
    // than their indices.
    const bool paletteSmaller = s.colours.size() <= 16 || (!grey && DistinctRgb(s.colours) * 4 > s.colours.size());
    if (s.fewColours && paletteSmaller && s.colours.size() * 4 * kPaletteShare <= pixels * channels)
        return Palette(image, s);
    if (s.opaque)
        return Truecolour(image, grey, false, std::nullopt);
    if (s.binaryAlpha) {
        if (const auto key = grey ? GreyKey(image, pixels, s) : ColourKey(image, pixels, s))
            return Truecolour(image, grey, false, key);
    }
    return Truecolour(image, grey, true, std::nullopt);
}

const std::uint8_t* PngLayout::Row(const RgbaImage& image, std::size_t y, std::uint8_t* room) const
{
    if (!rows.empty())
        return rows.data() + y * rowBytes;
    const auto width = std::size_t(image.width);
    const std::uint8_t* p = image.rgba.data() + y * width * 4;
    if (colourType == PngColourType::Rgba)
        return p;
    const bool grey = colourType == PngColourType::Grey || colourType == PngColourType::GreyAlpha;
    const bool alpha = colourType == PngColourType::GreyAlpha;
    std::uint8_t* out = room;
    for (std::size_t x = 0; x < width; ++x, p += 4) {
        const std::uint8_t* colour = key && p[3] == 0 ? key->data() : p;
        *out++ = colour[0];
        if (!grey) {
            *out++ = colour[1];
            *out++ = colour[2];
        }
        if (alpha)
            *out++ = p[3];
    }
    return room;
}

} // namespace bqw
