// Arbitrary bytes as x.svg, through SvgRenderer and then the headless
// command's request at 1 and 3 pixels: each must end in icons of those sizes
// or in a bqw::Exception with a message, never in another exception, a crash
// or a hang. Inputs starting with the gzip magic take the .svgz path. librsvg
// draws in SvgRenderer's child process, as in the program: a drawing past its
// time (3 s a document; fuzz/run gives the target a -timeout of 60 s) or its
// memory, or one that crashes librsvg, is such a message.
#include "FuzzSupport.h"

#include "base/Exceptions.h"
#include "graphics/SvgRenderer.h"
#include "render/IconRequest.h"

#include <cmath>
#include <optional>
#include <typeinfo>

using namespace bqw;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::filesystem::path picture = fuzz::InputFile("x.svg", {data, size});

    try {
        const SvgRenderer svg(picture);
        FUZZ_CHECK(std::isfinite(svg.width()) && svg.width() > 0 && std::isfinite(svg.height()) && svg.height() > 0,
                   "a picture of %g x %g", svg.width(), svg.height());
        const RgbaImage image = svg.render(2, 3, Placement{-1, 0, 4, 3});
        FUZZ_CHECK(image.width == 2 && image.height == 3 && image.rgba.size() == 24, "an image of the wrong size");
    } catch (const Exception& e) {
        fuzz::ExpectMessage(e);
    }

    try {
        IconRequest request;
        request.edges = {1, 3};
        request.depthCode = 4;
        request.requester = Requester::Command;
        const std::vector<std::optional<RgbaImage>> images = SampleIcons(picture, request).images;
        const std::vector<Icon> icons = MakeIcons(images, MadeDepthCode(request, images));
        FUZZ_CHECK(icons.size() == 2 && icons[1].color && icons[1].color->width() == 3, "icons of the wrong size");
    } catch (const Exception& e) {
        fuzz::ExpectMessage(e);
    }
    return 0;
}
