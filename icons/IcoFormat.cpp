/*
 * Writes the directory and each entry field by field, in the layout IcoFormat.h gives, and reads
 * an entry back the same way.
 */
#include "icons/IcoFormat.h"

namespace bqw {

void WriteIcoDirectory(ByteWriter& out, std::uint16_t count)
{
    out.u16(0); // reserved
    out.u16(kIconType);
    out.u16(count);
}

void WriteIcoEntry(ByteWriter& out, const IcoEntry& entry)
{
    out.u8(entry.width);
    out.u8(entry.height);
    out.u8(entry.colorCount);
    out.u8(entry.reserved);
    out.u16(entry.planes);
    out.u16(entry.bitCount);
    out.u32(entry.bytesInResource);
    out.u32(entry.imageOffset);
}

IcoEntry ReadIcoEntry(const ByteReader& in, std::uint64_t offset)
{
    // The offsets follow the field widths, four single bytes, two of 2 and two of 4, ending at 16.
    return {in.u8(offset),          in.u8(offset + 1),      in.u8(offset + 2),      in.u8(offset + 3),
            in.u16(offset + 4),     in.u16(offset + 6),     in.u32(offset + 8),     in.u32(offset + 12)};
}

} // namespace bqw
