#include "render/BuildIcon.h"

#include "graphics/Exceptions.h"
#include "graphics/Interrupts.h"
#include "icons/DepthCodes.h"
#include "render/OpenPicture.h"
#include "render/SamplingGrid.h"

#include <algorithm>
#include <vector>

namespace bqw {
namespace {

constexpr std::int64_t kMaxEdge = 32768;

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
    // The row holds channels bytes per pixel, r, g and b first.
    void take(std::int32_t y, const std::uint8_t* pixels, int channels)
    {
        const auto at = std::lower_bound(rows_.begin(), rows_.end(), y);
        if (at == rows_.end() || *at != y)
            return;
        std::uint8_t* out = icon_.rowData(std::int32_t(at - rows_.begin()));
        for (std::size_t i = 0; i < columns_.size(); ++i) {
            const std::uint8_t* p = pixels + std::size_t(columns_[i]) * std::size_t(channels);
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

// The picture is read from its file as it decodes; the rows between the
// sampled ones are still decoded to the end of the data, so that failures stay
// those of a full decode and come before the check of the icon's size. The
// rows of every edge come from the one decode.
std::vector<std::optional<Bitmap>> Sample(PictureDecoder& decoder, std::span<const std::int64_t> edges)
{
    std::vector<Sampler> samplers;
    samplers.reserve(edges.size());
    std::vector<std::int32_t> rows;
    for (const std::int64_t edge : edges) {
        const Sampler& sampler = samplers.emplace_back(edge, decoder.width(), decoder.height());
        rows.insert(rows.end(), sampler.rows().begin(), sampler.rows().end());
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    const int channels = decoder.channels();
    decoder.decode(rows, [&](std::int32_t y, const std::uint8_t* pixels) {
        for (Sampler& sampler : samplers)
            sampler.take(y, pixels, channels);
    });
    std::vector<std::optional<Bitmap>> icons;
    for (Sampler& sampler : samplers)
        icons.push_back(sampler.result());
    return icons;
}

} // namespace

IconChoice IconChoice::FromIndices(std::int32_t sizeIndex, std::int32_t depthIndex)
{
    IconChoice choice;
    choice.edge = sizeIndex == 0 ? 16 : sizeIndex == 1 ? 32 : sizeIndex;
    // The depth list holds every depth code but the 1-bit one, in order.
    constexpr std::size_t kFirstListed = 1;
    if (depthIndex >= 0 && std::size_t(depthIndex) < kDepthCodes.size() - kFirstListed)
        choice.depthCode = kDepthCodes[std::size_t(depthIndex) + kFirstListed].code;
    else
        choice.depthCode.reset();
    return choice;
}

std::vector<std::optional<Bitmap>> SampleIcons(const std::filesystem::path& picture,
                                               std::span<const std::int64_t> edges)
{
    const std::unique_ptr<PictureDecoder> decoder =
        OpenPicture(picture, RequestedKind(picture, PngPictures::Refused));
    return Sample(*decoder, edges);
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
