// Arbitrary bytes as x.png, through the PNG decoder and then the headless
// command's request at 1 and 2 pixels with the box filter: each must end in
// the picture's rows or icons, or in a bqw::Exception with a message, never in
// another exception, a crash or a hang. Decoded rows come once each, top down,
// and as many as the picture is high. A small picture decodes from memory to
// the same pixels, and the PNG encoder gives them back exactly, in either of
// its layouts. The EXIF orientation of the file's eXIf chunk, as the
// decoder hands it over, and of its bytes read as EXIF data, is 1 to 8
// whatever they hold.
#include "FuzzSupport.h"

#include "base/Exceptions.h"
#include "graphics/ExifOrientation.h"
#include "graphics/PngDecoder.h"
#include "graphics/PngEncoder.h"
#include "render/IconRequest.h"
#include "render/Picture.h"

#include <optional>
#include <typeinfo>

namespace {

using namespace bqw;

// Pictures of at most this many pixels are also decoded from memory and
// encoded again: a few milliseconds.
constexpr std::int64_t kMaxRoundTripPixels = 1 << 16;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::filesystem::path picture = fuzz::InputFile("x.png", {data, size});
    FUZZ_CHECK(OrientationOfExif({data, size}) >= 1 && OrientationOfExif({data, size}) <= 8, "an orientation outside 1 to 8");

    std::optional<RgbaImage> decoded; // a small picture's pixels
    try {
        PngDecoder decoder(picture);
        const bool small = std::int64_t(decoder.width()) * decoder.height() <= kMaxRoundTripPixels;
        RgbaImage image{decoder.width(), decoder.height(), {}};
        std::int32_t next = 0;
        decoder.decode(AllRows(decoder.height()), [&](std::int32_t y, const std::uint8_t* rgba) {
            FUZZ_CHECK(y == next, "row %d came where row %d was due", int(y), int(next));
            ++next;
            if (small)
                image.rgba.insert(image.rgba.end(), rgba, rgba + 4 * std::size_t(image.width));
        });
        FUZZ_CHECK(next == decoder.height(), "%d rows of a picture %d high", int(next), int(decoder.height()));
        if (small)
            decoded = std::move(image);
    } catch (const Exception& e) {
        fuzz::ExpectMessage(e);
    }
    if (decoded) {
        try {
            FUZZ_CHECK(DecodePng({data, size}) == *decoded, "the bytes in memory decode otherwise than the file");
            for (const PngColours colours : {PngColours::Smallest, PngColours::Rgba})
                FUZZ_CHECK(DecodePng(EncodePng(*decoded, colours)) == *decoded, "the encoder changed the pixels");
        } catch (const Exception& e) {
            fuzz::Fail("a picture that decodes fails the round trip: %s", e.what());
        }
    }

    try {
        IconRequest request;
        request.edges = {1, 2};
        request.depthCode = 4;
        request.filter = Filter::Box;
        request.requester = Requester::Command;
        request.orient = true;
        Picture opened(picture, request.requester, request.orient);
        FUZZ_CHECK(opened.orientation() >= 1 && opened.orientation() <= 8, "orientation %d", int(opened.orientation()));
        const Samples samples = SampleIcons(opened, request);
        const std::vector<Icon> icons = MakeIcons(samples.images, MadeDepthCode(request, samples.images));
        FUZZ_CHECK(icons.size() == 2 && icons[1].color && icons[1].color->width() == 2, "icons of the wrong size");
    } catch (const Exception& e) {
        fuzz::ExpectMessage(e);
    }
    return 0;
}
