// The row filters. Every filter of a row is written into its own scratch row
// and scored by its entropy; the best one is copied out. The first row's "up"
// row is all zeros, as PNG reads it.
#include "graphics/PngFilter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace bqw {
namespace {

constexpr std::size_t kFilters = 5;
// A row of which at least 2 pixels in 3 repeat their left neighbour (a flat
// drawing's) stays unfiltered: deflate finds its runs and the edges that
// repeat from row to row, which the filters would break up.
constexpr std::size_t kFlatShare = 3;

std::uint8_t Paeth(std::uint8_t a, std::uint8_t b, std::uint8_t c)
{
    const int p = int(a) + int(b) - int(c);
    const int pa = std::abs(p - int(a)), pb = std::abs(p - int(b)), pc = std::abs(p - int(c));
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Writes the row through filter f into out. up is the row above (zeros for
// the first). Plain loops without a carried dependency, which the compiler
// vectorises.
void Filter(std::size_t f, const std::uint8_t* row, const std::uint8_t* up, std::size_t n, std::size_t bpp,
            std::uint8_t* out)
{
    const std::size_t lead = std::min(bpp, n); // the bytes with no pixel to their left
    switch (f) {
    case 0:
        std::copy_n(row, n, out);
        break;
    case 1:
        std::copy_n(row, lead, out);
        for (std::size_t i = lead; i < n; ++i)
            out[i] = std::uint8_t(row[i] - row[i - bpp]);
        break;
    case 2:
        for (std::size_t i = 0; i < n; ++i)
            out[i] = std::uint8_t(row[i] - up[i]);
        break;
    case 3:
        for (std::size_t i = 0; i < lead; ++i)
            out[i] = std::uint8_t(row[i] - up[i] / 2);
        for (std::size_t i = lead; i < n; ++i)
            out[i] = std::uint8_t(row[i] - (unsigned(row[i - bpp]) + up[i]) / 2);
        break;
    default:
        for (std::size_t i = 0; i < lead; ++i)
            out[i] = std::uint8_t(row[i] - up[i]);
        for (std::size_t i = lead; i < n; ++i)
            out[i] = std::uint8_t(row[i] - Paeth(row[i - bpp], up[i], up[i - bpp]));
        break;
    }
}

// How many bits the bytes would take at the entropy of their own histogram,
// as n log2 n - sum of c log2 c over the counts c; cLogC[c] holds c log2 c.
double EntropyBits(const std::uint8_t* bytes, std::size_t n, const std::vector<double>& cLogC)
{
    std::array<std::uint32_t, 256> counts{};
    for (std::size_t i = 0; i < n; ++i)
        ++counts[bytes[i]];
    double bits = cLogC[n];
    for (const std::uint32_t c : counts)
        bits -= cLogC[c];
    return bits;
}

} // namespace

std::vector<std::uint8_t> FilterPngRows(std::span<const std::uint8_t> rows, std::size_t rowBytes,
                                        std::size_t pixelBytes, PngFilterChoice choice)
{
    const std::size_t height = rowBytes == 0 ? 0 : rows.size() / rowBytes;
    std::vector<std::uint8_t> data(height * (rowBytes + 1));
    std::uint8_t* out = data.data();
    if (choice == PngFilterChoice::None) {
        for (std::size_t y = 0; y < height; ++y, out += rowBytes + 1)
            std::copy_n(rows.data() + y * rowBytes, rowBytes, out + 1);
        return data;
    }
    const std::vector<std::uint8_t> zeros(rowBytes, 0);
    std::vector<std::uint8_t> scratch(kFilters * rowBytes);
    std::vector<double> cLogC(rowBytes + 1, 0.0);
    for (std::size_t c = 2; c <= rowBytes; ++c)
        cLogC[c] = double(c) * std::log2(double(c));
    for (std::size_t y = 0; y < height; ++y, out += rowBytes + 1) {
        const std::uint8_t* row = rows.data() + y * rowBytes;
        const std::uint8_t* up = y == 0 ? zeros.data() : row - rowBytes;
        std::size_t best = 0;
        double bestBits = 0;
        std::size_t repeats = 0;
        for (std::size_t i = pixelBytes; i + pixelBytes <= rowBytes; i += pixelBytes)
            repeats += std::equal(row + i, row + i + pixelBytes, row + i - pixelBytes) ? 1u : 0u;
        const bool flat = repeats * kFlatShare >= (rowBytes / pixelBytes) * (kFlatShare - 1);
        for (std::size_t f = 0; f < (flat ? 1 : kFilters); ++f) {
            std::uint8_t* filtered = scratch.data() + f * rowBytes;
            Filter(f, row, up, rowBytes, pixelBytes, filtered);
            const double bits = EntropyBits(filtered, rowBytes, cLogC);
            if (f == 0 || bits < bestBits) {
                bestBits = bits;
                best = f;
            }
        }
        out[0] = std::uint8_t(best);
        std::copy_n(scratch.data() + best * rowBytes, rowBytes, out + 1);
    }
    return data;
}

} // namespace bqw
