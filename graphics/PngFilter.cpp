// The row filters. Every filter of a row is written into its own scratch row
// and scored by its entropy; the best one is copied out. The first row's "up"
// row is all zeros, as PNG reads it.
#include "graphics/PngFilter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace bqw {
namespace {

constexpr std::size_t kFilters = 5;
// A row of which at least 2 pixels in 3 repeat their left neighbour (a flat
// drawing's) stays unfiltered: deflate finds its runs and the edges that
// repeat from row to row, which the filters would break up.
constexpr std::size_t kFlatShare = 3;
// The entropy above which a row counts as busy.
constexpr std::size_t kBusyBitsPerByte = 2;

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
    // Four histograms, so that a run of one byte does not wait on its own
    // count's store.
    std::array<std::array<std::uint32_t, 256>, 4> counts{};
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        ++counts[0][bytes[i]];
        ++counts[1][bytes[i + 1]];
        ++counts[2][bytes[i + 2]];
        ++counts[3][bytes[i + 3]];
    }
    for (; i < n; ++i)
        ++counts[0][bytes[i]];
    double bits = cLogC[n];
    for (std::size_t v = 0; v < 256; ++v)
        bits -= cLogC[counts[0][v] + counts[1][v] + counts[2][v] + counts[3][v]];
    return bits;
}

// How many pixels of the row repeat their left neighbour. The pixel's size
// known at compile time makes each comparison a load or two, not a call.
template <std::size_t Bytes>
std::size_t RepeatsOf(const std::uint8_t* row, std::size_t rowBytes)
{
    std::size_t repeats = 0;
    for (std::size_t i = Bytes; i + Bytes <= rowBytes; i += Bytes)
        repeats += std::memcmp(row + i, row + i - Bytes, Bytes) == 0 ? 1u : 0u;
    return repeats;
}

std::size_t Repeats(const std::uint8_t* row, std::size_t rowBytes, std::size_t pixelBytes)
{
    switch (pixelBytes) {
    case 1: return RepeatsOf<1>(row, rowBytes);
    case 2: return RepeatsOf<2>(row, rowBytes);
    case 3: return RepeatsOf<3>(row, rowBytes);
    case 4: return RepeatsOf<4>(row, rowBytes);
    default: break;
    }
    std::size_t repeats = 0;
    for (std::size_t i = pixelBytes; i + pixelBytes <= rowBytes; i += pixelBytes)
        repeats += std::equal(row + i, row + i + pixelBytes, row + i - pixelBytes) ? 1u : 0u;
    return repeats;
}

} // namespace

FilteredRows FilterPngRows(std::size_t height, std::size_t rowBytes, std::size_t pixelBytes, PngFilterChoice choice,
                           const PngRowSource& source)
{
    FilteredRows filteredRows{std::vector<std::uint8_t>(height * (rowBytes + 1)), 0};
    std::uint8_t* out = filteredRows.data.data();
    std::vector<std::uint8_t> rooms(2 * rowBytes);
    if (choice == PngFilterChoice::None) {
        for (std::size_t y = 0; y < height; ++y, out += rowBytes + 1)
            std::copy_n(source(y, rooms.data()), rowBytes, out + 1);
        return filteredRows;
    }
    const std::vector<std::uint8_t> zeros(rowBytes, 0);
    std::vector<std::uint8_t> scratch(kFilters * rowBytes);
    std::vector<double> cLogC(rowBytes + 1, 0.0);
    for (std::size_t c = 2; c <= rowBytes; ++c)
        cLogC[c] = double(c) * std::log2(double(c));
    const std::uint8_t* up = zeros.data();
    for (std::size_t y = 0; y < height; ++y, out += rowBytes + 1) {
        const std::uint8_t* row = source(y, rooms.data() + (y % 2) * rowBytes);
        if (Repeats(row, rowBytes, pixelBytes) * kFlatShare >= (rowBytes / pixelBytes) * (kFlatShare - 1)) {
            out[0] = 0;
            std::copy_n(row, rowBytes, out + 1);
        } else {
            std::size_t best = 0;
            double bestBits = 0;
            for (std::size_t f = 0; f < kFilters; ++f) {
                std::uint8_t* filtered = scratch.data() + f * rowBytes;
                Filter(f, row, up, rowBytes, pixelBytes, filtered);
                const double bits = EntropyBits(filtered, rowBytes, cLogC);
                if (f == 0 || bits < bestBits) {
                    bestBits = bits;
                    best = f;
                }
            }
            filteredRows.busyRows += bestBits > double(kBusyBitsPerByte * rowBytes) ? 1u : 0u;
            out[0] = std::uint8_t(best);
            std::copy_n(scratch.data() + best * rowBytes, rowBytes, out + 1);
        }
        up = row;
    }
    return filteredRows;
}

} // namespace bqw
