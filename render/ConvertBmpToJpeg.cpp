// The intermediate JPEG of a bitmap picture: the bitmap file's rows are read one
// at a time and fed to the JPEG encoder.
#include "render/ConvertBmpToJpeg.h"

#include "graphics/BmpReader.h"
#include "base/Exceptions.h"
#include "base/Interrupts.h"
#include "graphics/JpegEncoder.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>

namespace bqw {
namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

} // namespace

void ConvertBmpToJpeg(const std::filesystem::path& bitmapPath, const std::filesystem::path& basePath)
{
    // Headers are checked now; rows are read while they are compressed.
    BmpFileReader bitmap(bitmapPath);

    std::filesystem::path jpegPath = basePath;
    jpegPath += ".jpg";
    // The file is made, and an earlier one emptied, only once the first row is
    // at hand: a picture whose data fails before that (RLE data is decoded
    // whole before the first row) leaves the earlier JPEG as it was.
    std::unique_ptr<std::FILE, FileCloser> out;
    auto create = [&] {
        out.reset(std::fopen(jpegPath.c_str(), "wbe"));
        if (!out)
            throw CreateError(jpegPath.string(), errno);
    };
    if (bitmap.width() == 0 || bitmap.height() == 0) {
        create();
        return;
    }

    std::optional<JpegEncoder> encoder;
    bitmap.decode(AllRows(bitmap.height()), [&](std::int32_t, const std::uint8_t* rgb) {
        ThrowIfInterrupted();
        if (!encoder) {
            create();
            encoder.emplace(out.get(), bitmap.width(), bitmap.height());
        }
        encoder->writeRow(rgb);
    });
    if (encoder)
        encoder->finish();
}

} // namespace bqw
