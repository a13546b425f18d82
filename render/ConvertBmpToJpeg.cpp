#include "render/ConvertBmpToJpeg.h"

#include "graphics/BmpReader.h"
#include "graphics/Exceptions.h"
#include "graphics/FileData.h"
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
    const Bitmap bitmap = ReadBmp(ReadWholeFile(bitmapPath));

    std::filesystem::path jpegPath = basePath;
    jpegPath += ".jpg";
    std::unique_ptr<std::FILE, FileCloser> out(std::fopen(jpegPath.c_str(), "wbe"));
    if (!out)
        throw CreateError(jpegPath.string(), errno);
    if (bitmap.empty())
        return;

    JpegEncoder encoder(out.get(), bitmap.width(), bitmap.height());
    for (std::int32_t y = 0; y < bitmap.height(); ++y)
        encoder.writeRow(bitmap.rowData(y));
    encoder.finish();
}

} // namespace bqw
