/*
 * Turns a bitmap into device-independent bitmap rows. The arguments are checked first, then each
 * row is cleared and filled pixel by pixel. Palette formats go through a small cache in front of
 * the nearest-colour search over the table.
 */
#include "graphics/DibConversion.h"

#include "graphics/Palette.h"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace bqw {
namespace {

// Remembers recent nearest-colour answers; photos repeat colours a lot.
class NearestCache {
public:
    explicit NearestCache(std::span<const Rgb> table) : table_(table) {}
    std::uint8_t operator()(Rgb c)
    {
        // The colour packed as 0xRRGGBB. The stored key is this plus 1, which cannot wrap because
        // the top byte is free.
        const std::uint32_t key = (std::uint32_t(c.r) << 16) | (std::uint32_t(c.g) << 8) | c.b;
        // Knuth's multiplicative hash: the top 12 bits of the 32-bit product
        // index the 4096 slots, so the shift goes with kSlotBits.
        Slot& slot = slots_[(key * 2654435761u) >> (32 - kSlotBits)];
        // A slot holds one colour, and a different colour that hashes to it replaces it. A miss
        // then costs one search, and the answer is still the table's.
        if (slot.key != key + 1) {
            slot.key = key + 1;
            slot.index = NearestIndex(table_, c);
        }
        return slot.index;
    }

private:
    struct Slot {
        std::uint32_t key = 0; // colour + 1, so that 0 means empty
        std::uint8_t index = 0;
    };
    static constexpr unsigned kSlotBits = 12;
    std::span<const Rgb> table_;
    std::array<Slot, std::size_t(1) << kSlotBits> slots_{};
};

} // namespace

void ConvertToDib(const Bitmap& bitmap, int bitCount, std::span<const Rgb> table, std::span<std::uint8_t> out,
                  std::span<const std::uint8_t> alpha)
{
    const std::int32_t width = bitmap.width();
    const std::int32_t height = bitmap.height();
    // stride x height is the least size: width 3 at 24 bits gives 12 bytes a row, so 36 bytes for
    // three rows.
    const auto stride = std::size_t(DibStride(width, bitCount));
    if (out.size() < stride * std::size_t(height))
        throw std::length_error("device-independent bitmap buffer too small");
    if (bitCount <= 8 && table.empty())
        throw std::invalid_argument("a palette image needs a colour table");
    if (!alpha.empty() && alpha.size() != std::size_t(width) * std::size_t(height))
        throw std::invalid_argument("the alpha plane does not match the bitmap");

    NearestCache nearest(table);
    for (std::int32_t y = 0; y < height; ++y) {
        // Bottom row first: with height 3, bitmap row 0 lands at offset 2 x stride and row 2 at
        // offset 0.
        std::uint8_t* row = out.data() + std::size_t(height - 1 - y) * stride;
        // Clearing the row lets the packed cases below OR their bits in, and it leaves the filler
        // bits zero.
        std::fill(row, row + stride, std::uint8_t(0));
        for (std::int32_t x = 0; x < width; ++x) {
            const Rgb c = bitmap.pixel(x, y);
            switch (bitCount) {
            case 1:
                // Any nonzero index sets the bit, most significant bit first: x 10 sets 0x20 in
                // byte 1.
                if (nearest(c))
                    row[x / 8] |= std::uint8_t(0x80 >> (x % 8));
                break;
            case 4:
                // An even x takes the high nibble and an odd x the low one.
                row[x / 2] |= std::uint8_t(x % 2 ? nearest(c) : nearest(c) << 4);
                break;
            case 8:
                row[x] = nearest(c);
                break;
            case 24:
                row[3 * x] = c.b;
                row[3 * x + 1] = c.g;
                row[3 * x + 2] = c.r;
                break;
            case 32:
                row[4 * x] = c.b;
                row[4 * x + 1] = c.g;
                row[4 * x + 2] = c.r;
                // Opaque for every decoder, whatever the mask says, unless told otherwise.
                row[4 * x + 3] = alpha.empty() ? 255 : alpha[std::size_t(y) * std::size_t(width) + std::size_t(x)];
                break;
            default:
                throw std::invalid_argument("unsupported bit count");
            }
        }
    }
}

} // namespace bqw
