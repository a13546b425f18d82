#include "render/ConvertBmpToJpeg.h"

#include "graphics/BmpReader.h"
#include "graphics/Exceptions.h"
#include "graphics/JpegEncoder.h"

#include <cerrno>
#include <cstdio>
#include <memory>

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
    std::unique_ptr<std::FILE, FileCloser> out(std::fopen(jpegPath.c_str(), "wbe"));
    if (!out)
        throw CreateError(jpegPath.string(), errno);
    if (bitmap.width() == 0 || bitmap.height() == 0)
        return;

    JpegEncoder encoder(out.get(), bitmap.width(), bitmap.height());
    bitmap.readRows([&](const std::uint8_t* rgb) { encoder.writeRow(rgb); });
    encoder.finish();
}

} // namespace bqw
