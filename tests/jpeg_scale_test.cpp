// Scaled JPEG decoding (shrink on load): at each scale the decoder must give
// libjpeg's own scaled decode with the settings it chooses, here djpeg's, for
// every kind of picture; the fast path that skips unwanted rows must give the
// rows of the plain decode; JpegScaleFor must pick the largest scale that
// still holds the pixels a sampler needs; and the box filter takes its means
// from the scaled decode, the point filter from the full size.
#include "ReferenceJpeg.h"
#include "TestSupport.h"

#include "graphics/JpegDecoder.h"
#include "render/IconRequest.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace bqw {
namespace {

using test::DecodedRows;
using test::DecodeRows;
using test::TempDir;

constexpr int kDenominators[] = {1, 2, 4, 8};

// A picture from the corpus, or one that cjpeg makes of the test picture,
// whole or its first half.
struct Picture {
    const char* name;
    const char* corpusFile = nullptr;
    const char* cjpegOptions = nullptr;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool greyscale = false;
    bool firstHalf = false;
};

const Picture kPictures[] = {
    {"baseline 4:2:0", "jpeg/testorig.jpg"},
    {"arithmetic coding", "jpeg/testimgari.jpg"},
    {"4:4:4", "jpeg/flower2.jpg"},
    {"greyscale", "jpeg/hopper_gray.jpg", nullptr, 0, 0, true},
    {"CMYK", "jpeg/pil_sample_cmyk.jpg"},
    {"progressive, cut short in its last scan", "jpeg/truncated_jpeg.jpg"},
    {"progressive 4:2:0", nullptr, "-sample 2x2 -progressive", 123, 77},
    // Whole scans missing: block smoothing then fills in the blocks, at
    // every scale.
    {"progressive 4:2:0, half of it", nullptr, "-sample 2x2 -progressive", 123, 77, false, true},
    {"1 x 1", nullptr, "-sample 2x2", 1, 1},
    {"17 x 9, 4:2:0", nullptr, "-sample 2x2", 17, 9},
    {"17 x 9, greyscale", nullptr, "-grayscale", 17, 9, true},
    // Chroma that is still upsampled at every scale: across, and down with
    // the rows above and below.
    {"4:2:2", nullptr, "-sample 2x1", 75, 41},
    {"4:4:0, progressive", nullptr, "-sample 1x2 -progressive", 75, 41},
};

std::filesystem::path MakePicture(const TempDir& dir, const Picture& picture, std::size_t index)
{
    if (picture.corpusFile)
        return test::CorpusFile(picture.corpusFile);
    const auto jpeg = dir / ("picture" + std::to_string(index) + ".jpg");
    std::vector<std::uint8_t> data = test::Cjpeg(test::TestPicture(picture.width, picture.height, std::uint32_t(index + 1)),
                                                 std::string("-quality 90 ") + picture.cjpegOptions);
    if (picture.firstHalf)
        data.resize(data.size() / 2);
    test::WriteBytes(jpeg, data);
    return jpeg;
}

// djpeg's options for the decoder's settings at each scale: floating-point
// inverse DCT at full size, libjpeg's integer one scaled down; smooth
// upsampling and block smoothing, djpeg's defaults, at every scale.
std::string DjpegOptions(int denominator, bool greyscale)
{
    std::string options = denominator == 1 ? "-dct float" : "-scale 1/" + std::to_string(denominator) + " -dct int";
    return greyscale ? options + " " + test::kDjpegGreyLevels : options;
}

Bitmap ToBitmap(const DecodedRows& rows, std::int32_t width)
{
    Bitmap bitmap(width, std::int32_t(rows.size()));
    for (const auto& [y, rgb] : rows)
        for (std::int32_t x = 0; x < width; ++x)
            bitmap.setPixel(x, y, {rgb[3 * std::size_t(x)], rgb[3 * std::size_t(x) + 1], rgb[3 * std::size_t(x) + 2]});
    return bitmap;
}

std::int32_t CeilDiv(std::int32_t side, int denominator)
{
    return (side + denominator - 1) / denominator;
}

TEST(JpegScale, EachScaleIsDjpegsScaledDecode)
{
    TempDir dir;
    for (std::size_t p = 0; p < std::size(kPictures); ++p) {
        const Picture& picture = kPictures[p];
        const auto jpeg = MakePicture(dir, picture, p);
        const JpegDecoder stored(jpeg);
        for (const int d : kDenominators) {
            JpegDecoder decoder(jpeg);
            decoder.scaleDown(d);
            ASSERT_EQ(decoder.width(), CeilDiv(stored.width(), d)) << picture.name << " at 1/" << d;
            ASSERT_EQ(decoder.height(), CeilDiv(stored.height(), d)) << picture.name << " at 1/" << d;
            const Bitmap ours = ToBitmap(DecodeRows(decoder, AllRows(decoder.height())),
                                         decoder.width());
            EXPECT_TRUE(ours == test::Djpeg(jpeg, DjpegOptions(d, picture.greyscale))) << picture.name << " at 1/" << d;
        }
    }
}

// The box filter's (or the point filter's) edge x edge image of the whole
// decode.
RgbaImage SampledDecode(JpegDecoder& decoder, std::int32_t edge, Filter filter)
{
    Downscaler sampler(edge, filter, decoder.width(), decoder.height());
    decoder.decode(AllRows(decoder.height()), [&](std::int32_t y, const std::uint8_t* rgb) { sampler.take(y, rgb, 3); });
    return std::move(sampler).result();
}

TEST(JpegScale, TheBoxFilterSamplesTheScaledDecodeAndThePointFilterTheFullSize)
{
    // 640 x 400 to 16 and 48: at 1/8 (80 x 50) both still have their pixels.
    // The scaled decode's means lie within a level of the full size's on the
    // whole.
    TempDir dir;
    const auto jpeg = dir / "photo.jpg";
    test::WriteBytes(jpeg, test::Cjpeg(test::TestPicture(640, 400, 3), "-quality 90 -sample 2x2"));
    const std::int64_t edges[] = {16, 48};
    for (const Filter filter : {Filter::Box, Filter::Point}) {
        const Samples samples = SampleIcons(jpeg, test::CommandRequest({16, 48}, 3, filter));
        for (std::size_t k = 0; k < std::size(edges); ++k) {
            const auto edge = std::int32_t(edges[k]);
            SCOPED_TRACE(std::to_string(edge) + (filter == Filter::Box ? ", box" : ", point"));
            JpegDecoder full(jpeg), scaled(jpeg);
            scaled.scaleDown(8);
            const RgbaImage fullSize = SampledDecode(full, edge, filter);
            ASSERT_TRUE(samples.images[k]);
            EXPECT_EQ(*samples.images[k], filter == Filter::Box ? SampledDecode(scaled, edge, filter) : fullSize);
            double sum = 0;
            for (std::size_t i = 0; i < fullSize.rgba.size(); ++i)
                sum += std::abs(int(fullSize.rgba[i]) - int(samples.images[k]->rgba[i]));
            EXPECT_LE(sum / double(fullSize.rgba.size()), 1.0);
        }
    }
}

TEST(JpegScale, SkippingRowsGivesTheRowsOfReadingEveryRow)
{
    // Rows at the edges, sparse ones, and rows around the edges of MCU rows,
    // which are 1 to 16 rows high at the scales.
    TempDir dir;
    for (std::size_t p = 0; p < std::size(kPictures); ++p) {
        const Picture& picture = kPictures[p];
        const auto jpeg = MakePicture(dir, picture, p);
        for (const int d : kDenominators) {
            auto decoder = [&] {
                auto scaled = std::make_unique<JpegDecoder>(jpeg);
                scaled->scaleDown(d);
                return scaled;
            };
            const std::int32_t height = decoder()->height();
            std::vector<std::int32_t> everyThird;
            for (std::int32_t y = 1; y < height; y += 3)
                everyThird.push_back(y);
            std::vector<std::int32_t> edges;
            for (std::int32_t y : {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, height - 3, height - 2})
                if (y > (edges.empty() ? -1 : edges.back()) && y < height)
                    edges.push_back(y);
            const std::vector<std::int32_t> patterns[] = {{0}, {height - 1}, everyThird, edges};
            for (const auto& wanted : patterns) {
                const DecodedRows skipped = DecodeRows(*decoder(), wanted);
                EXPECT_EQ(skipped.size(), wanted.size()) << picture.name << " at 1/" << d;
                EXPECT_TRUE(skipped == test::ReferenceJpegRows(test::ReadBytes(jpeg), wanted, d))
                    << picture.name << " at 1/" << d << ": " << wanted.size() << " rows from " << wanted.front();
            }
        }
    }
}

TEST(JpegScale, OnlyLibjpegsScalesAreTakenAndOneGivesTheFullSizeBack)
{
    const auto jpeg = test::CorpusFile("jpeg/testorig.jpg");
    JpegDecoder decoder(jpeg);
    for (const int d : {0, -1, 3, 16})
        EXPECT_THROW(decoder.scaleDown(d), std::invalid_argument) << d;
    decoder.scaleDown(8);
    decoder.scaleDown(1);
    JpegDecoder never(jpeg);
    ASSERT_EQ(decoder.width(), never.width());
    ASSERT_EQ(decoder.height(), never.height());
    const std::vector<std::int32_t> all = AllRows(never.height());
    EXPECT_TRUE(DecodeRows(decoder, all) == DecodeRows(never, all));
}

TEST(JpegScale, ScaleForIsTheLargestThatHoldsTheNeededPixels)
{
    constexpr std::int64_t kHuge = std::numeric_limits<std::int64_t>::max();
    struct Case {
        std::int64_t width, height, neededWidth, neededHeight;
        int scale;
    } const cases[] = {
        {6000, 4000, 16, 16, 8},
        {6000, 4000, 750, 500, 8},  // exactly 1/8
        {6000, 4000, 751, 500, 4},  // one column short at 1/8
        {6000, 4000, 512, 512, 4},  // the height decides: 500 rows at 1/8
        {4000, 4000, 1000, 1000, 4},
        {4000, 4000, 1001, 1000, 2},
        {4000, 4000, 2000, 2000, 2},
        {4000, 4000, 2001, 16, 1},
        {6001, 4001, 751, 501, 8},  // libjpeg rounds up
        {17, 9, 3, 2, 8},
        {17, 9, 3, 3, 4},
        {1, 1, 1, 1, 8},            // a pixel stays a pixel
        {100, 100, 100, 100, 1},
        {100, 100, 200, 50, 1},     // more than the picture: no scale helps
        {100, 100, 0, 50, 1},
        {0, 100, 1, 1, 1},
        {kHuge, kHuge, kHuge / 8 + 1, 1, 8},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JpegScaleFor(c.width, c.height, c.neededWidth, c.neededHeight), c.scale)
            << c.width << " x " << c.height << " for " << c.neededWidth << " x " << c.neededHeight;
}

} // namespace
} // namespace bqw
