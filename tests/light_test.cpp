// Transparency by default and light done right: a picture with transparent
// pixels and no --depth gets 32 bits (an opaque one keeps today's 24, byte
// for byte), --depth still wins; --linear averages the box filter's cells in
// linear light, against a model computed from the sRGB formulas.
#include "CliSupport.h"
#include "TestSupport.h"

#include "icons/IcoReader.h"
#include "render/IconRequest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace bqw {
namespace {

using test::Quote;
using test::TempDir;

// Red rises by 8 per column and green by 8 per row, with blue fixed at 99. Only the top-left 4 x 4
// block takes cornerAlpha; every other pixel has alpha 255. So cornerAlpha 0 gives 16 transparent
// pixels, and 255 gives an opaque picture.
std::vector<std::uint8_t> Rgba(std::int32_t width, std::int32_t height, std::uint8_t cornerAlpha)
{
    std::vector<std::uint8_t> rgba;
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x)
            rgba.insert(rgba.end(), {std::uint8_t(x * 8), std::uint8_t(y * 8), 99, x < 4 && y < 4 ? cornerAlpha : std::uint8_t(255)});
    return rgba;
}

// The clear picture's 16 transparent pixels make 32 bits the default, while --depth 24 and --depth
// 8 override it. The SVG circle leaves transparent pixels around it, so it also gets 32 bits. With
// --fit cover the wide picture is expected at 24 bits, the same as an opaque picture.
TEST(DefaultDepth, TransparentPicturesGet32BitsUnlessDepthIsGiven)
{
    TempDir dir;
    test::WriteBytes(dir / "clear.png", test::EncodePngRgba(32, 32, Rgba(32, 32, 0)));
    test::WriteBytes(dir / "opaque.png", test::EncodePngRgba(32, 32, Rgba(32, 32, 255)));
    test::WriteBytes(dir / "wide.png", test::EncodePngRgba(32, 24, Rgba(32, 24, 255)));
    test::WriteText(dir / "logo.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8"><circle cx="4" cy="4" r="3"/></svg>)");
    struct Case {
        const char* picture;
        const char* options;
        std::uint16_t bits;
    };
    for (const Case& c : {Case{"clear.png", "", 32}, Case{"clear.png", "--depth 24", 24}, Case{"clear.png", "--depth 8", 8},
                          Case{"opaque.png", "", 24}, Case{"logo.svg", "", 32},
                          Case{"wide.png", "--fit cover --size 16,24", 24},
                          // contain's margin is transparent
                          Case{"wide.png", "--fit contain --size 16,24", 32}}) {
        SCOPED_TRACE(std::string(c.picture) + " " + c.options);
        std::string output;
        ASSERT_EQ(test::RunCli(std::string(c.options) + " " + Quote(dir / c.picture) + " " + Quote(dir / "f.ico"), &output), 0) << output;
        // The report must name the depth, as in "32 bits per pixel", and every image in the
        // written icon must carry the same bit count.
        EXPECT_NE(output.find(std::to_string(c.bits) + " bits per pixel"), std::string::npos) << output;
        for (const IcoImage& image : ReadIco(test::ReadBytes(dir / "f.ico")).images)
            EXPECT_EQ(image.entry.bitCount, c.bits);
    }
    // An opaque picture without --depth is the --depth 24 icon, byte for byte.
    ASSERT_EQ(test::RunCli(Quote(dir / "opaque.png") + " " + Quote(dir / "default.ico")), 0);
    ASSERT_EQ(test::RunCli("--depth 24 " + Quote(dir / "opaque.png") + " " + Quote(dir / "24.ico")), 0);
    EXPECT_EQ(test::ReadBytes(dir / "default.ico"), test::ReadBytes(dir / "24.ico"));
}

// Turns an sRGB byte into linear light from 0 to 1, following the linear segment at or below
// 0.04045: 0 gives 0 and 255 gives 1.
double Decode(double v)
{
    const double c = v / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double Encode(double linear)
{
    return 255.0 * (linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055);
}

// Each cell's colour: the alpha-weighted mean of the decoded colour, encoded.
RgbaImage LinearModel(const RgbaImage& picture, std::int32_t n)
{
    RgbaImage out{n, n, {}};
    for (std::int64_t j = 0; j < n; ++j)
        for (std::int64_t i = 0; i < n; ++i) {
            double sum[3] = {0, 0, 0}, alpha = 0, count = 0;
            // Integer division splits the rows into cells even when n does not divide the height.
            // For 41 rows and n = 13, cell 0 holds rows 0 to 2 and cell 1 holds rows 3 to 5.
            for (std::int64_t y = j * picture.height / n; y < (j + 1) * picture.height / n; ++y)
                for (std::int64_t x = i * picture.width / n; x < (i + 1) * picture.width / n; ++x) {
                    const std::uint8_t* p = &picture.rgba[std::size_t((y * picture.width + x) * 4)];
                    for (int c = 0; c < 3; ++c)
                        sum[c] += Decode(p[c]) * p[3];
                    // Weighting by alpha means transparent pixels add no colour, but count still
                    // includes them.
                    alpha += p[3];
                    ++count;
                }
            // Colour is divided by total alpha, so a cell that is wholly transparent gets colour 0
            // instead of a division by zero.
            for (int c = 0; c < 3; ++c)
                out.rgba.push_back(alpha > 0 ? std::uint8_t(std::floor(Encode(sum[c] / alpha) + 0.5)) : 0);
            // Alpha is the plain mean over all pixels, kept unlinearised.
            out.rgba.push_back(std::uint8_t(std::floor(alpha / count + 0.5)));
        }
    return out;
}

TEST(LinearLight, TheBoxFilterAveragesDecodedLight)
{
    TempDir dir;
    ScratchFolder scratch;
    // Black and yellow stripes, one pixel each: half the light of yellow is
    // 188 in sRGB, not the 128 of averaging the stored values.
    RgbaImage stripes{96, 96, {}};
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 96; ++x)
            stripes.rgba.insert(stripes.rgba.end(), {std::uint8_t(x % 2 ? 255 : 0), std::uint8_t(x % 2 ? 255 : 0), 0, 255});
    // The fixed seed makes the noise repeatable. Every 7th pixel is fully transparent, which
    // exercises the alpha weighting.
    std::mt19937 random(5);
    RgbaImage noise{53, 41, {}};
    for (int i = 0; i < 53 * 41; ++i)
        noise.rgba.insert(noise.rgba.end(), {std::uint8_t(random()), std::uint8_t(random()), std::uint8_t(random()),
                                             std::uint8_t(i % 7 == 0 ? 0 : random())});
    for (const auto& [name, picture] : {std::pair{"stripes", stripes}, std::pair{"noise", noise}}) {
        test::WriteBytes(dir / "p.png", test::EncodePngRgba(picture.width, picture.height, picture.rgba));
        // Neither 40 nor 13 divides 96, 53 or 41, so the cells come out unequal.
        for (const std::int64_t edge : {40, 13}) {
            SCOPED_TRACE(std::string(name) + " at " + std::to_string(edge));
            IconRequest request = test::CommandRequest({edge}, 4, Filter::Box);
            request.linear = true;
            const RgbaImage got = test::IconRgba(test::RenderIcons(dir / "p.png", request, scratch).at(0));
            const RgbaImage model = LinearModel(picture, std::int32_t(edge));
            ASSERT_EQ(got.rgba.size(), model.rgba.size());
            // The model sums in another order: a value on a rounding edge may differ by one.
            for (std::size_t k = 0; k < got.rgba.size(); ++k)
                ASSERT_LE(std::abs(int(got.rgba[k]) - int(model.rgba[k])), 1) << k;
        }
    }
    IconRequest request = test::CommandRequest({48}, 4, Filter::Box);
    test::WriteBytes(dir / "s.png", test::EncodePngRgba(96, 96, stripes.rgba));
    // At 48 each cell holds one black and one yellow pixel. Plain averaging of red gives 127.5,
    // which rounds to 128; in linear light the result is Encode(0.5), which rounds to 188.
    EXPECT_EQ(test::IconRgba(test::RenderIcons(dir / "s.png", request, scratch).at(0)).rgba[0], 128);
    request.linear = true;
    EXPECT_EQ(test::IconRgba(test::RenderIcons(dir / "s.png", request, scratch).at(0)).rgba[0], 188);

    std::string output;
    // Exit code 2 means a usage error. rfind with position 0 checks only that the output starts
    // with the expected message and usage line.
    EXPECT_EQ(test::RunCli("--linear a.png b.ico", &output), 2);
    EXPECT_EQ(output.rfind("brightquillwerk-cli: --linear changes how the box filter averages: it needs --filter box\nusage: ", 0), 0u)
        << output;
}

} // namespace
} // namespace bqw
