/*
 * Reads and writes the 40-byte BITMAPINFOHEADER in one field order, at offsets 0 to 36, and gives
 * the padded length of a row.
 */
#include "graphics/Dib.h"

namespace bqw {

BitmapInfoHeader ReadBitmapInfoHeader(const ByteReader& in, std::uint64_t offset)
{
    BitmapInfoHeader h;
    h.size = in.u32(offset);
    h.width = in.i32(offset + 4);
    h.height = in.i32(offset + 8);
    h.planes = in.u16(offset + 12);
    h.bitCount = in.u16(offset + 14);
    h.compression = in.u32(offset + 16);
    h.sizeImage = in.u32(offset + 20);
    h.xPelsPerMeter = in.i32(offset + 24);
    h.yPelsPerMeter = in.i32(offset + 28);
    h.clrUsed = in.u32(offset + 32);
    h.clrImportant = in.u32(offset + 36);
    return h;
}

void WriteBitmapInfoHeader(ByteWriter& out, const BitmapInfoHeader& h)
{
    out.u32(h.size);
    out.i32(h.width);
    out.i32(h.height);
    out.u16(h.planes);
    out.u16(h.bitCount);
    out.u32(h.compression);
    out.u32(h.sizeImage);
    out.i32(h.xPelsPerMeter);
    out.i32(h.yPelsPerMeter);
    out.u32(h.clrUsed);
    out.u32(h.clrImportant);
}

std::int64_t DibStride(std::int64_t width, int bitCount)
{
    // Rounds the row's bits up to whole 32-bit words: width 5 at 4 bits is 20 bits, (20 + 31) / 32
    // = 1 word, so 4 bytes.
    return (width * bitCount + 31) / 32 * 4;
}

} // namespace bqw
