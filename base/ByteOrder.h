// The byte order of the file formats' fields, read and written in one way.
// Windows formats (BMP, ICO, the branding trailer) are little-endian; PNG and
// EXIF's Motorola order are big-endian.
//
// ByteReader checks every little-endian read against its data and calls the
// format's own failure when a field would lie outside; the Load functions are
// for loops whose bounds the caller has already checked. ByteWriter appends
// little-endian fields; StoreBe32 writes a big-endian one.
#pragma once

#include <cstdint>
#include <exception>
#include <span>
#include <vector>

namespace bqw {

inline std::uint16_t LoadLe16(const std::uint8_t* p)
{
    return std::uint16_t(p[0] | p[1] << 8);
}

inline std::uint32_t LoadLe32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

inline std::uint16_t LoadBe16(const std::uint8_t* p)
{
    return std::uint16_t(p[0] << 8 | p[1]);
}

inline std::uint32_t LoadBe32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]);
}

inline void StoreBe32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = std::uint8_t(v >> 24);
    p[1] = std::uint8_t(v >> 16);
    p[2] = std::uint8_t(v >> 8);
    p[3] = std::uint8_t(v);
}

class ByteReader {
public:
    // outside never returns: it throws the format's error.
    using Failure = void (*)();

    ByteReader(std::span<const std::uint8_t> data, Failure outside) : data_(data), outside_(outside) {}

    std::uint64_t size() const { return data_.size(); }

    std::span<const std::uint8_t> bytes(std::uint64_t offset, std::uint64_t size) const
    {
        if (offset > data_.size() || size > data_.size() - offset)
            fail();
        return data_.subspan(std::size_t(offset), std::size_t(size));
    }
    // A reader of the bytes at offset, failing as this one does.
    ByteReader sub(std::uint64_t offset, std::uint64_t size) const { return {bytes(offset, size), outside_}; }

    std::uint8_t u8(std::uint64_t offset) const { return bytes(offset, 1)[0]; }
    std::uint16_t u16(std::uint64_t offset) const { return LoadLe16(bytes(offset, 2).data()); }
    std::uint32_t u32(std::uint64_t offset) const { return LoadLe32(bytes(offset, 4).data()); }
    std::int32_t i32(std::uint64_t offset) const { return std::int32_t(u32(offset)); }

private:
    [[noreturn]] void fail() const
    {
        outside_();
        std::terminate(); // not reached: outside throws
    }

    std::span<const std::uint8_t> data_;
    Failure outside_;
};

class ByteWriter {
public:
    explicit ByteWriter(std::vector<std::uint8_t>& out) : out_(out) {}

    void u8(std::uint8_t v) { out_.push_back(v); }
    void u16(std::uint16_t v)
    {
        out_.push_back(std::uint8_t(v));
        out_.push_back(std::uint8_t(v >> 8));
    }
    void u32(std::uint32_t v)
    {
        for (int shift = 0; shift < 32; shift += 8)
            out_.push_back(std::uint8_t(v >> shift));
    }
    void i32(std::int32_t v) { u32(std::uint32_t(v)); }
    // Overwrites the 32-bit field at offset, which must be written already.
    void u32At(std::size_t offset, std::uint32_t v)
    {
        for (std::size_t i = 0; i < 4; ++i)
            out_.at(offset + i) = std::uint8_t(v >> (8 * i));
    }

private:
    std::vector<std::uint8_t>& out_;
};

} // namespace bqw
