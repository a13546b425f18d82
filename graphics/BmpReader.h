// Windows bitmap files (.bmp): the 14-byte file header, then a device-independent
// bitmap with a 12-byte core header or an information header of 40, 52, 56, 64,
// 108 or 124 bytes (and the 16-byte short OS/2 2.x header); 1, 2, 4, 8, 16, 24 or
// 32 bits per pixel; uncompressed, bit fields, RLE8 or RLE4; rows bottom-up or
// top-down.
//
// How the reader treats files that are not quite right:
// - A palette index past the end of the colour table is black, as Windows shows it.
// - bfOffBits is where the pixels start when it points at or past the end of the
//   headers and bit masks and not past the end of the file; a colour table ends
//   there at the latest. Any other value (0 is common) means the pixels follow
//   the declared colour table.
// - biSizeImage and bfSize are not trusted; the sizes come from width, height and
//   bit count.
// - Pixels an RLE picture leaves unset (delta jumps, early end of line or end of
//   bitmap) are black.
// - RLE runs past the right edge are clipped; a line end or delta past the top
//   row ends the picture. Neither is an error.
// - Pixel data that ends early is EReadError: uncompressed rows that do not fit
//   in the file, RLE data cut off inside a command, or RLE data that stops
//   before its last row without an end-of-bitmap escape.
// - A picture of more than limits::kMaxPixels, or an RLE picture larger than
//   limits::kRleBitmap allows for its data (base/Limits.h), is refused with
//   EPictureTooLarge before anything is allocated.
// - Alpha masks and colour profiles are ignored: the result is plain RGB.
#pragma once

#include "graphics/Bitmap.h"
#include "graphics/Dib.h"
#include "base/ByteOrder.h"
#include "graphics/PictureDecoder.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

namespace bqw {

// Decodes a whole .bmp file into a 24-bit colour bitmap. A 0-byte file is an
// empty (0 x 0) bitmap. Throws EReadError("Stream read error") when the data
// ends before what it must hold, EInvalidGraphic("Bitmap image is not valid")
// for anything else that is not a bitmap we can read.
Bitmap ReadBmp(std::span<const std::uint8_t> file);

// How DecodeDib treats the device-independent bitmap it reads.
struct DibRules {
    // Each throws: data that ends before what the headers say it holds, and
    // anything else that is not a bitmap we can read.
    ByteReader::Failure truncated;
    ByteReader::Failure invalid;
    // An .ico image: any header of 40 bytes or more, uncompressed 1, 4, 8, 24 or
    // 32 bits, rows bottom-up, a height that counts the AND mask's rows too,
    // edges up to 65536, no more colours than the depth has and no index past
    // the table.
    bool iconImage = false;
};

struct DibPicture {
    BitmapInfoHeader header;    // as stored; a shorter header's missing fields 0
    std::vector<Rgb> table;     // the colour table entries the data holds
    Bitmap color;               // top row first
    std::uint64_t pixelStart = 0; // where the pixel rows are in the data
    std::uint64_t pixelEnd = 0;   // just past the last row's padding
};

// Decodes the device-independent bitmap whose information header starts at
// offset in data; its pixels follow the colour table. ReadBmp does the same
// after a bitmap file's own header.
DibPicture DecodeDib(const ByteReader& data, std::uint64_t offset, const DibRules& rules);

// A bitmap file read a row at a time, so that a picture is never held whole:
// uncompressed rows are read as they are wanted; RLE data is read whole and
// checked in one pass, then decoded a band of rows at a time (its rows depend
// on all the commands before them). The headers are read and checked on
// construction, with ReadBmp's failures. A caught interrupt stops the rows
// with EInterrupted.
class BmpFileReader final : public PictureDecoder {
public:
    explicit BmpFileReader(const std::filesystem::path& path);
    ~BmpFileReader() override;
    BmpFileReader(const BmpFileReader&) = delete;
    BmpFileReader& operator=(const BmpFileReader&) = delete;

    // 0 x 0 for an empty file.
    std::int32_t width() const override;
    std::int32_t height() const override;
    // Rows of r, g, b.
    int channels() const override { return 3; }

    // Uncompressed rows that are not wanted are not read: the headers have
    // already shown that the file holds them.
    void decode(std::span<const std::int32_t> wanted, const RowSink& sink) override;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace bqw
