// Conversions between the core's bitmaps and icons and Qt's images.
#include "Pictures.h"

#include "graphics/BmpReader.h"
#include "base/Exceptions.h"
#include "base/FileData.h"
#include "graphics/JpegDecoder.h"
#include "render/FileChecks.h"
#include "render/PictureKinds.h"

#include <QFile>
#include <QImageReader>

#include <algorithm>
#include <cerrno>
#include <vector>

// Both SetUpApplication and the form's constructor call this, so the ":/artwork/" glyphs and icon
// are reachable whichever of them runs first.
void LoadArtwork()
{
    // Q_INIT_RESOURCE must be called from the global namespace.
    Q_INIT_RESOURCE(brightquillwerk);
}

namespace bqw::window {
QImage ToImage(const Bitmap& bitmap)
{
    // Rgb24 rows are copied whole, three bytes per pixel (a 16-pixel row is 48 bytes). Any other
    // format is read bit by bit, with a set bit drawn white and a clear bit black.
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
    // Each RGBA row is width * 4 bytes, so a 16-pixel row is 64 bytes. Rows are copied one
    // scanline at a time before the image is converted to ARGB32.
    const RgbaImage pixels = IcoImagePixels(icon);
    QImage image(pixels.width, pixels.height, QImage::Format_RGBA8888);
    const auto rowBytes = std::size_t(pixels.width) * 4;
    for (std::int32_t y = 0; y < pixels.height; ++y)
        std::copy_n(pixels.rgba.data() + std::size_t(y) * rowBytes, rowBytes, image.scanLine(y));
    return image.convertToFormat(QImage::Format_ARGB32);
}

QImage ReadIconImage(std::span<const std::uint8_t> file)
{
    const IcoFile ico = ReadIco(file);
    if (ico.images.empty())
        throw EInvalidGraphic("Icon image is not valid");
    return ToImage(ico.images.front());
}

IconPicture ReadIconPicture(const std::filesystem::path& path)
{
    // Only the first image of the file is kept, together with the bits per pixel that its header
    // gives.
    const IcoFile ico = ReadIco(ReadWholeFile(path));
    if (ico.images.empty())
        throw EInvalidGraphic("Icon image is not valid");
    const IcoImage& first = ico.images.front();
    return {ToImage(first), first.header.bitCount};
}

QString IconDescription(const IconPicture& icon)
{
    return QStringLiteral("%1 x %2 icon, %3 bits").arg(icon.image.width()).arg(icon.image.height()).arg(icon.bitCount);
}

FittedPicture ReadFittedPicture(const std::filesystem::path& path, int box)
{
    // A FIFO or device would block the reader, and folders are no pictures.
    if (!bqw::NamesExistingFile(path.string()))
        throw OpenError(path.string(), ENOENT);
    // A picture that already fits keeps its size; a larger one keeps its aspect ratio. For a box
    // of 150, a 300 x 200 picture becomes 150 x 100, and a 2000 x 1 picture becomes 150 x 1,
    // because expandedTo stops a side from rounding to zero.
    const auto fit = [box](QSize size) {
        if (size.width() <= box && size.height() <= box)
            return size;
        return size.scaled(box, box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    };
    // The kind comes from the core's rule for this path, not from the file's bytes.
    const PictureKind kind = RequestedKind(path, Requester::Window);
    if (kind == PictureKind::Jpeg) {
        QImageReader reader(QString::fromStdString(path.string()), "jpeg");
        // The core renders the pixels as stored, whatever an Exif tag says.
        reader.setAutoTransform(false);
        const QSize size = reader.size();
        if (!size.isValid() || size.isEmpty())
            throw EInvalidGraphic("JPEG image is not valid");
        // Only the header has been read so far, and the core checks its width and height against
        // the file's size before any pixels are decoded.
        CheckJpegHeaderSize(std::uint64_t(size.width()), std::uint64_t(size.height()),
                            std::filesystem::file_size(path));
        reader.setScaledSize(fit(size));
        QImage image = reader.read();
        if (image.isNull())
            throw EInvalidGraphic("JPEG image is not valid");
        // The returned size is the picture's own size, not the size it is shown at.
        return {size, std::move(image)};
    }
    if (kind == PictureKind::Bitmap) {
        QImage image = ToImage(ReadBmp(ReadWholeFile(path)));
        const QSize size = image.size();
        if (size.isEmpty())
            throw EInvalidGraphic("Bitmap image is not valid");
        const QSize shown = fit(size);
        if (shown != size) {
            // Sampled down to twice the box first: smoothing a whole large
            // picture costs far more than it shows.
            if (size.width() > 4 * shown.width() && size.height() > 4 * shown.height())
                image = image.scaled(2 * shown, Qt::IgnoreAspectRatio, Qt::FastTransformation);
            image = image.scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        }
        return {size, std::move(image)};
    }
    throw UnknownPictureExtension(path);
}

QImage GlyphImage(const QString& resource)
{
    QImage image(resource);
    if (image.isNull())
        return image;
    image = image.convertToFormat(QImage::Format_ARGB32);
    // Each pixel that exactly matches the bottom-left colour, that corner included, becomes fully
    // transparent.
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
    // A resource that cannot be opened gives a null image, and SetUpApplication then sets no
    // window icon.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    // ReadIconImage throws EInvalidGraphic if the resource's bytes hold no icon image.
    return ReadIconImage({reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size())});
}

} // namespace bqw::window
