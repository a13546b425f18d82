/*
 * Builds the 256-entry icon table once, on first use: ten fixed colours at each end, 18 hue ramps
 * of twelve entries between them, and twenty greys. The 16- and 2-entry tables are constants.
 * NearestIndex maps a colour onto whichever table it is given.
 */
#include "graphics/Palette.h"

namespace bqw {
namespace {

// Unpacks 0xRRGGBB, each cast keeping the low byte of its shift: 0xA6CAF0 gives {166, 202, 240}.
constexpr Rgb Hex(std::uint32_t rrggbb)
{
    return {std::uint8_t(rrggbb >> 16), std::uint8_t(rrggbb >> 8), std::uint8_t(rrggbb)};
}

// Component levels of a ramp's pure hue.
enum Level { Zero, Third, TwoThirds, Full };

// The ramps of each hue: tint k steps a level towards white and shade j
// towards black, by a fixed step per level; these steps give the fixed
// table's bytes exactly.
std::uint8_t TintValue(Level level, int k)
{
    switch (level) {
    case Full: return 255;
    // k runs 0 to 5, lightest first: TwoThirds goes 240 down to 170, Third 227 to 87, Zero 212 to
    // 37, while Full stays 255.
    case TwoThirds: return std::uint8_t(240 - 14 * k);
    case Third: return std::uint8_t(227 - 28 * k);
    case Zero: return std::uint8_t(212 - 35 * k);
    }
    return 0;
}

std::uint8_t ShadeValue(Level level, int j)
{
    switch (level) {
    // j runs 1 to 5: at j = 5, Full is 80, TwoThirds 50 and Third 25.
    case Full: return std::uint8_t(255 - 35 * j);
    case TwoThirds: return std::uint8_t(170 - 24 * j);
    case Third: return std::uint8_t(85 - 12 * j);
    case Zero: return 0;
    }
    return 0;
}

std::array<Rgb, 256> MakeIconPalette()
{
    std::array<Rgb, 256> table{};
    constexpr std::uint32_t low[10] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080,
                                       0x800080, 0x008080, 0xC0C0C0, 0xC0DCC0, 0xA6CAF0};
    constexpr std::uint32_t high[10] = {0xFFFBF0, 0xA0A0A4, 0x808080, 0xFF0000, 0x00FF00,
                                        0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
    for (std::size_t i = 0; i < 10; ++i) {
        table[i] = Hex(low[i]);
        // The high colours fill entries 246 to 255, the last ten.
        table[246 + i] = Hex(high[i]);
    }

    // The 18 hues, each as the levels of red, green and blue.
    constexpr Level hues[18][3] = {
        {Full, TwoThirds, Zero}, {Full, Third, Zero},     {Full, Zero, Zero},      {Full, Zero, Third},
        {Full, Zero, TwoThirds}, {Full, Zero, Full},      {TwoThirds, Zero, Full}, {Third, Zero, Full},
        {Zero, Zero, Full},      {Zero, Third, Full},     {Zero, TwoThirds, Full}, {Zero, Full, Full},
        {Zero, Full, TwoThirds}, {Zero, Full, Third},     {Zero, Full, Zero},      {Third, Full, Zero},
        {TwoThirds, Full, Zero}, {Full, Full, Zero},
    };
    for (std::size_t r = 0; r < 18; ++r) {
        const Level* hue = hues[r];
        // Hues made only of full and zero levels show their full components as 254.
        bool primary = true;
        for (int c = 0; c < 3; ++c)
            primary = primary && (hue[c] == Full || hue[c] == Zero);
        // Ramp r fills entries 10 + 12r to 21 + 12r; the last, r = 17, ends at 225, just before
        // the greys.
        Rgb* ramp = &table[10 + 12 * r];
        auto make = [&](auto value) { return Rgb{value(hue[0]), value(hue[1]), value(hue[2])}; };
        // ramp[0..5] are the tints, ramp[6] the pure hue and ramp[7..11] the shades, so each ramp
        // runs from light to dark.
        for (int k = 0; k <= 5; ++k)
            ramp[k] = make([k](Level l) { return TintValue(l, k); });
        ramp[6] = make([primary](Level l) -> std::uint8_t {
            switch (l) {
            case Full: return primary ? 254 : 255;
            case TwoThirds: return 170;
            case Third: return 85;
            case Zero: return 0;
            }
            return 0;
        });
        for (int j = 1; j <= 5; ++j)
            ramp[6 + j] = make([j](Level l) { return ShadeValue(l, j); });
    }
    for (std::size_t i = 0; i < 20; ++i) {
        // Greys fall by 12 from 242 at entry 226 to 14 at entry 245.
        const auto v = std::uint8_t(242 - 12 * i);
        table[226 + i] = {v, v, v};
    }
    return table;
}

} // namespace

const std::array<Rgb, 256>& IconPalette()
{
    // A function-local static, so the table is built once, on first call, with thread-safe
    // initialisation.
    static const std::array<Rgb, 256> table = MakeIconPalette();
    return table;
}

const std::array<Rgb, 16>& StandardPalette16()
{
    static constexpr std::array<Rgb, 16> table = {
        Hex(0x000000), Hex(0x800000), Hex(0x008000), Hex(0x808000), Hex(0x000080), Hex(0x800080),
        Hex(0x008080), Hex(0x808080), Hex(0xC0C0C0), Hex(0xFF0000), Hex(0x00FF00), Hex(0xFFFF00),
        Hex(0x0000FF), Hex(0xFF00FF), Hex(0x00FFFF), Hex(0xFFFFFF),
    };
    return table;
}

const std::array<Rgb, 2>& MonoPalette()
{
    static constexpr std::array<Rgb, 2> table = {kBlack, kWhite};
    return table;
}

std::uint8_t NearestIndex(std::span<const Rgb> table, Rgb colour)
{
    std::size_t best = 0;
    // Above any real distance, which is at most 3 x 255 x 255 = 195075; an empty table returns 0.
    int bestDistance = 1 << 30;
    for (std::size_t i = 0; i < table.size(); ++i) {
        const int dr = int(table[i].r) - colour.r;
        const int dg = int(table[i].g) - colour.g;
        const int db = int(table[i].b) - colour.b;
        const int d = dr * dr + dg * dg + db * db;
        // Strict less-than keeps the earlier index on a tie; an exact match stops the search
        // early.
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
            if (d == 0)
                break;
        }
    }
    return std::uint8_t(best);
}

} // namespace bqw
