#include "render/BuildIcon.h"

#include "graphics/BmpReader.h"
#include "graphics/Exceptions.h"
#include "graphics/FileData.h"
#include "graphics/Interrupts.h"
#include "graphics/JpegDecoder.h"
#include "render/SamplingGrid.h"

#include <algorithm>
#include <vector>

namespace bqw {
namespace {

constexpr std::int64_t kMaxEdge = 32768;

enum class PictureKind { Jpeg, Bitmap, Icon, Metafile };

// The extension after the last dot of the file name, without the dot.
std::string Extension(const std::filesystem::path& path)
{
    const std::string name = path.filename().string();
    const auto dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

std::string LowerAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return text;
}

PictureKind KindOf(const std::filesystem::path& picture)
{
    const std::string ext = Extension(picture);
    const std::string lower = LowerAscii(ext);
    if (lower == "jpg" || lower == "jpeg")
        return PictureKind::Jpeg;
    if (lower == "bmp")
        return PictureKind::Bitmap;
    if (lower == "ico")
        return PictureKind::Icon;
    if (lower == "wmf" || lower == "emf")
        return PictureKind::Metafile;
    throw EInvalidGraphic("Unknown picture file extension (." + ext + ")");
}

std::uint32_t Le32(const std::vector<std::uint8_t>& d, std::size_t at)
{
    return std::uint32_t(d[at]) | std::uint32_t(d[at + 1]) << 8 | std::uint32_t(d[at + 2]) << 16 |
           std::uint32_t(d[at + 3]) << 24;
}

// Icons and metafiles load (their headers must be sound) but never become bitmaps.
[[noreturn]] void RefuseIcon(const std::vector<std::uint8_t>& d)
{
    const bool valid = d.size() >= 6 && d[0] == 0 && d[1] == 0 && (d[2] == 1 || d[2] == 2) && d[3] == 0 &&
                       (d[4] | d[5]) != 0 && d.size() >= 6 + 16 * std::size_t(d[4] | d[5] << 8);
    if (!valid)
        throw EInvalidGraphic("Icon image is not valid");
    throw EConvertError("Cannot assign a TIcon to a TBitmap");
}

[[noreturn]] void RefuseMetafile(const std::vector<std::uint8_t>& d)
{
    const bool placeable = d.size() >= 22 && Le32(d, 0) == 0x9AC6CDD7u;
    const bool plainWmf = d.size() >= 18 && (d[0] == 1 || d[0] == 2) && d[1] == 0 && d[2] == 9 && d[3] == 0;
    const bool emf = d.size() >= 44 && Le32(d, 0) == 1 && Le32(d, 40) == 0x464D4520u;
    if (!placeable && !plainWmf && !emf)
        throw EInvalidGraphic("Metafile is not valid");
    throw EConvertError("Cannot assign a TMetafile to a TBitmap");
}

// Gathers the N x N point samples as the picture's rows go by.
class Sampler {
public:
    Sampler(std::int64_t edge, std::int32_t width, std::int32_t height)
        : edge_(edge), width_(width), height_(height)
    {
        if (!usable())
            return;
        icon_ = Bitmap(std::int32_t(edge), std::int32_t(edge));
        for (std::int64_t i = 0; i < edge; ++i) {
            columns_.push_back(std::int32_t(SamplePosition(i, width, edge)));
            rows_.push_back(std::int32_t(SamplePosition(i, height, edge)));
        }
    }

    // The picture rows the icon needs, ascending and distinct (the picture is at
    // least N high, so each icon row has a row of its own).
    std::span<const std::int32_t> rows() const { return rows_; }

    // Takes the row's samples when y is one of rows(); other rows pass by.
    void take(std::int32_t y, const std::uint8_t* rgb)
    {
        const auto at = std::lower_bound(rows_.begin(), rows_.end(), y);
        if (at == rows_.end() || *at != y)
            return;
        std::uint8_t* out = icon_.rowData(std::int32_t(at - rows_.begin()));
        for (std::size_t i = 0; i < columns_.size(); ++i) {
            const std::uint8_t* p = rgb + std::size_t(columns_[i]) * 3;
            out[3 * i] = p[0];
            out[3 * i + 1] = p[1];
            out[3 * i + 2] = p[2];
        }
    }

    // The checks of the icon's size, after the picture has been decoded:
    // nothing when the edge is out of range or the picture too small for it.
    std::optional<Bitmap> result()
    {
        if (!usable())
            return std::nullopt;
        return std::move(icon_);
    }

private:
    bool usable() const { return edge_ >= 1 && edge_ <= kMaxEdge && width_ >= edge_ && height_ >= edge_; }

    std::int64_t edge_;
    std::int32_t width_;
    std::int32_t height_;
    std::vector<std::int32_t> columns_;
    std::vector<std::int32_t> rows_;
    Bitmap icon_;
};

// The JPEG is read from its file as it decodes; the rows between the sampled
// ones are still decoded to the end of the data, so that failures stay those
// of a full decode and come before the check of the icon's size. The rows of
// every edge come from the one decode.
std::vector<std::optional<Bitmap>> SampleJpeg(const std::filesystem::path& picture,
                                              std::span<const std::int64_t> edges)
{
    JpegDecoder decoder(picture);
    std::vector<Sampler> samplers;
    samplers.reserve(edges.size());
    std::vector<std::int32_t> rows;
    for (const std::int64_t edge : edges) {
        const Sampler& sampler = samplers.emplace_back(edge, decoder.width(), decoder.height());
        rows.insert(rows.end(), sampler.rows().begin(), sampler.rows().end());
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    decoder.decode(rows, [&](std::int32_t y, const std::uint8_t* rgb) {
        for (Sampler& sampler : samplers)
            sampler.take(y, rgb);
    });
    std::vector<std::optional<Bitmap>> icons;
    for (Sampler& sampler : samplers)
        icons.push_back(sampler.result());
    return icons;
}

std::vector<std::optional<Bitmap>> SampleBitmap(const Bitmap& picture, std::span<const std::int64_t> edges)
{
    std::vector<std::optional<Bitmap>> icons;
    for (const std::int64_t edge : edges) {
        Sampler sampler(edge, picture.width(), picture.height());
        for (std::int32_t y : sampler.rows())
            sampler.take(y, picture.rowData(y));
        icons.push_back(sampler.result());
    }
    return icons;
}

} // namespace

IconChoice IconChoice::FromIndices(std::int32_t sizeIndex, std::int32_t depthIndex)
{
    IconChoice choice;
    choice.edge = sizeIndex == 0 ? 16 : sizeIndex == 1 ? 32 : sizeIndex;
    if (depthIndex >= 0 && depthIndex <= 3)
        choice.depthCode = std::uint8_t(depthIndex + 1);
    else
        choice.depthCode.reset();
    return choice;
}

std::vector<std::optional<Bitmap>> SampleIcons(const std::filesystem::path& picture,
                                               std::span<const std::int64_t> edges)
{
    const PictureKind kind = KindOf(picture);
    if (kind == PictureKind::Icon)
        RefuseIcon(ReadWholeFile(picture));
    if (kind == PictureKind::Metafile)
        RefuseMetafile(ReadWholeFile(picture));
    if (kind == PictureKind::Bitmap)
        return SampleBitmap(ReadBmp(ReadWholeFile(picture)), edges);
    return SampleJpeg(picture, edges);
}

std::optional<WriteReport> WriteSampledIcon(const std::optional<Bitmap>& samples,
                                            const std::filesystem::path& destination,
                                            std::optional<std::uint8_t> depthCode, const WriteCall& write)
{
    if (!samples)
        throw InvalidImageSize();
    Icon icon;
    icon.color = *samples;
    // All mask bits 0: no colour of the picture is transparent.
    icon.mask = Bitmap(icon.color->width(), icon.color->height(), Bitmap::Format::Mono);

    if (!depthCode)
        return std::nullopt;
    const WriteReport report = WriteIconFileReport(destination.string(), &icon, *depthCode, write);
    // A write that an interrupt stopped has been undone; the request ends with it.
    ThrowIfInterrupted();
    return report;
}

std::optional<WriteReport> RenderIcon(const std::filesystem::path& picture, const std::filesystem::path& destination,
                                      const IconChoice& choice, const WriteCall& write)
{
    const std::int64_t edges[] = {choice.edge};
    return WriteSampledIcon(SampleIcons(picture, edges).front(), destination, choice.depthCode, write);
}

std::optional<WriteReport> BuildIcon(const std::filesystem::path& picture, const std::filesystem::path& destination,
                                     std::int32_t sizeIndex, std::int32_t depthIndex)
{
    return RenderIcon(picture, destination, IconChoice::FromIndices(sizeIndex, depthIndex));
}

} // namespace bqw
