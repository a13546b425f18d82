// Conversions between the core's bitmaps and icons and Qt's images.
#include "Pictures.h"

#include "graphics/BmpReader.h"
#include "graphics/Exceptions.h"
#include "graphics/FileData.h"
#include "graphics/JpegDecoder.h"
#include "render/IconRequest.h"

#include <QFile>

#include <algorithm>
#include <numeric>
#include <vector>

void LoadArtwork()
{
    // Q_INIT_RESOURCE must be called from the global namespace.
    Q_INIT_RESOURCE(brightquillwerk);
}

namespace bqw::window {
namespace {

QImage DecodeJpeg(const std::vector<std::uint8_t>& data)
{
    JpegDecoder decoder(data);
    QImage image(decoder.width(), decoder.height(), QImage::Format_RGB888);
    std::vector<std::int32_t> rows(std::size_t(std::max(decoder.height(), 0)));
    std::iota(rows.begin(), rows.end(), 0);
    decoder.decode(rows, [&](std::int32_t y, const std::uint8_t* rgb) {
        std::copy_n(rgb, std::size_t(decoder.width()) * 3, image.scanLine(y));
    });
    return image;
}

} // namespace

QImage ToImage(const Bitmap& bitmap)
{
    QImage image(bitmap.width(), bitmap.height(), QImage::Format_RGB888);
    for (std::int32_t y = 0; y < bitmap.height(); ++y) {
        if (bitmap.format() == Bitmap::Format::Rgb24) {
            std::copy_n(bitmap.rowData(y), std::size_t(bitmap.width()) * 3, image.scanLine(y));
            continue;
        }
        for (std::int32_t x = 0; x < bitmap.width(); ++x)
            image.setPixel(x, y, bitmap.bit(x, y) ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    }
    return image;
}

QImage ToImage(const IcoImage& icon)
{
    const Bitmap& color = icon.color;
    QImage image(color.width(), color.height(), QImage::Format_ARGB32);
    const std::size_t pixels = std::size_t(color.width()) * std::size_t(color.height());
    const bool useAlpha = icon.alpha.size() == pixels &&
                          std::any_of(icon.alpha.begin(), icon.alpha.end(), [](std::uint8_t a) { return a != 0; });
    const bool hasMask = icon.mask.width() >= color.width() && icon.mask.height() >= color.height();
    for (std::int32_t y = 0; y < color.height(); ++y)
        for (std::int32_t x = 0; x < color.width(); ++x) {
            const Rgb p = color.pixel(x, y);
            int alpha = 255;
            if (useAlpha)
                alpha = icon.alpha[std::size_t(y) * std::size_t(color.width()) + std::size_t(x)];
            else if (hasMask && icon.mask.bit(x, y))
                alpha = 0;
            image.setPixel(x, y, qRgba(p.r, p.g, p.b, alpha));
        }
    return image;
}

QImage ReadIconImage(std::span<const std::uint8_t> file)
{
    const IcoFile ico = ReadIco(file);
    if (ico.images.empty())
        throw EInvalidGraphic("Icon image is not valid");
    return ToImage(ico.images.front());
}

QImage ReadIconFile(const std::filesystem::path& path)
{
    return ReadIconImage(ReadWholeFile(path));
}

QImage ReadPicture(const std::filesystem::path& path)
{
    const std::string ext = bqw::LowerExtension(path);
    if (ext == ".jpg" || ext == ".jpeg")
        return DecodeJpeg(ReadWholeFile(path));
    if (ext == ".bmp")
        return ToImage(ReadBmp(ReadWholeFile(path)));
    throw EInvalidGraphic("Unknown picture file extension (" + ext + ")");
}

QImage GlyphImage(const QString& resource)
{
    QImage image(resource);
    if (image.isNull())
        return image;
    image = image.convertToFormat(QImage::Format_ARGB32);
    const QRgb transparent = image.pixel(0, image.height() - 1);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (line[x] == transparent)
                line[x] = qRgba(0, 0, 0, 0);
    }
    return image;
}

QImage MainIconImage()
{
    QFile file(QStringLiteral(":/artwork/mainicon.ico"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    return ReadIconImage({reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size())});
}

} // namespace bqw::window
