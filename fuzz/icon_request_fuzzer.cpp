// The whole icon request on arbitrary bytes, once named x.jpg and once x.bmp,
// at 16 and 32 pixels: it must end in an icon or in a bqw::Exception with a
// message, never in another exception, a crash or a hang. A failure leaves the
// earlier file at the destination as it was and no stray file; a written icon
// reads back as one opaque image of the chosen size and depth whose pixels are
// the point samples of the full decode (through the colour table at 8 bits or
// fewer).
#include "FuzzSupport.h"

#include "base/Exceptions.h"
#include "graphics/JpegDecoder.h"
#include "graphics/Palette.h"
#include "icons/DepthCodes.h"
#include "icons/IcoReader.h"
#include "icons/WriteFailureMessage.h"
#include "render/FileChecks.h"
#include "render/IconRequest.h"

#include <optional>
#include <typeinfo>

namespace {

using namespace bqw;

const std::vector<std::uint8_t> kEarlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};

// Full decodes beyond this are left out: they take seconds for a big header.
constexpr std::int64_t kMaxComparedPixels = std::int64_t(1) << 22;

std::uint16_t BitCountOf(std::uint8_t depthCode)
{
    return DepthOfCode(depthCode).bits;
}

// Point samples of every row of the JPEG, decoded without skipping anything.
std::optional<Bitmap> FullDecodeSamples(const std::filesystem::path& jpeg, std::int32_t edge)
{
    JpegDecoder decoder(jpeg);
    const std::int64_t width = decoder.width(), height = decoder.height();
    if (width * height > kMaxComparedPixels)
        return std::nullopt;
    std::vector<std::int32_t> rows(static_cast<std::size_t>(height));
    for (std::int32_t y = 0; y < std::int32_t(height); ++y)
        rows[std::size_t(y)] = y;
    Bitmap samples(edge, edge);
    decoder.decode(rows, [&](std::int32_t y, const std::uint8_t* rgb) {
        for (std::int32_t j = 0; j < edge; ++j) {
            if ((2 * j + 1) * height / (2 * edge) != y)
                continue;
            for (std::int32_t i = 0; i < edge; ++i) {
                const std::uint8_t* p = rgb + 3 * ((2 * i + 1) * width / (2 * edge));
                samples.setPixel(i, j, {p[0], p[1], p[2]});
            }
        }
    });
    return samples;
}

void CheckIcon(const std::filesystem::path& iconPath, std::int32_t edge, std::uint8_t depthCode,
               const WriteReport& report, const std::filesystem::path& renderedJpeg)
{
    const std::vector<std::uint8_t> bytes = fuzz::ReadFile(iconPath);
    FUZZ_CHECK(report.result > 0 && std::size_t(report.result) == bytes.size(), "result %d for a file of %zu bytes",
               report.result, bytes.size());
    IcoFile file;
    try {
        file = ReadIco(bytes);
    } catch (const Exception& e) {
        fuzz::Fail("the written icon does not read back: %s", e.what());
    }
    FUZZ_CHECK(file.type == 1 && file.images.size() == 1, "type %d with %zu images", file.type, file.images.size());
    const IcoImage& image = file.images[0];
    FUZZ_CHECK(image.color.width() == edge && image.color.height() == edge, "%d x %d, not %d", image.color.width(),
               image.color.height(), edge);
    FUZZ_CHECK(image.header.bitCount == BitCountOf(depthCode), "%d bits for depth code %d", image.header.bitCount,
               depthCode);
    for (std::int32_t y = 0; y < edge; ++y)
        for (std::int32_t x = 0; x < edge; ++x)
            FUZZ_CHECK(!image.mask.bit(x, y), "transparent pixel %d,%d", x, y);
    for (std::uint8_t alpha : image.alpha)
        FUZZ_CHECK(alpha == 255, "alpha %d", alpha);

    std::optional<Bitmap> samples;
    try {
        samples = FullDecodeSamples(renderedJpeg, edge);
    } catch (const Exception& e) {
        fuzz::Fail("the icon was made, but a full decode fails: %s", e.what());
    }
    if (!samples)
        return;
    for (std::int32_t y = 0; y < edge; ++y)
        for (std::int32_t x = 0; x < edge; ++x) {
            Rgb expected = samples->pixel(x, y);
            if (!image.table.empty())
                expected = image.table[NearestIndex(image.table, expected)];
            const Rgb got = image.color.pixel(x, y);
            FUZZ_CHECK(got == expected, "pixel %d,%d is %d,%d,%d; the full decode gives %d,%d,%d", x, y, got.r, got.g,
                       got.b, expected.r, expected.g, expected.b);
        }
}

void Request(const std::filesystem::path& picture, const std::filesystem::path& iconPath, std::int32_t edge,
             std::uint8_t depthCode, ScratchFolder& scratch)
{
    fuzz::WriteFile(iconPath, kEarlier);
    std::optional<WriteReport> report;
    try {
        IconRequest request;
        request.edges = {edge};
        request.depthCode = depthCode;
        report = RunIconRequest(picture, iconPath, request, scratch);
    } catch (const Exception& e) {
        FUZZ_CHECK(*e.what() != '\0', "%s without a message", typeid(e).name());
        FUZZ_CHECK(fuzz::ReadFile(iconPath) == kEarlier, "a failure (%s) changed the destination", e.what());
    }
    std::vector<std::string> expected = {picture.filename().string(), "x.ico"};
    std::sort(expected.begin(), expected.end());
    FUZZ_CHECK(fuzz::Listing(iconPath.parent_path()) == expected, "other files beside the picture and the icon");
    if (!report)
        return;
    FUZZ_CHECK(report->result > 0, "write failed: %s", WriteFailureMessage(iconPath.string(), *report).c_str());
    const bool bitmap = picture.extension() == ".bmp";
    CheckIcon(iconPath, edge, depthCode, *report,
              bitmap ? std::filesystem::path(IntermediateJpegBase(scratch).string() + ".jpg") : picture);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const fuzz::ScratchDir dir;
    static ScratchFolder scratch;
    fuzz::Counters::Get().input();
    const std::span<const std::uint8_t> bytes(data, size);
    // The depth of the 32-pixel icon varies with the input's length; the
    // 16-pixel one is always 24-bit.
    const auto depthCode = std::uint8_t(size % 6);

    for (const char* name : {"x.jpg", "x.bmp"}) {
        const auto picture = dir / name;
        fuzz::WriteFile(picture, bytes);
        FUZZ_CHECK(NamesExistingFile(picture.string()), "%s is no existing file", name);
        Request(picture, dir / "x.ico", 16, 3, scratch);
        Request(picture, dir / "x.ico", 32, depthCode, scratch);
        std::filesystem::remove(picture);
        std::filesystem::remove(dir / "x.ico");
    }
    return 0;
}
