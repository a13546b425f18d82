// SVG pictures in the headless command: each size drawn from the vector and
// equal to librsvg's own rendering at that size (rsvg-convert), a set's size
// the means of the drawing at a multiple of it, .svgz as .svg,
// the size from width and height or the viewBox, and hostile files (entity
// loops, deep nesting, huge canvases, too much data, references to other
// files) ending quickly with a message or drawing without reading anything;
// without librsvg, the other pictures still work.
#include "CliSupport.h"
#include "TestSupport.h"

#include "base/Exceptions.h"
#include "graphics/PngDecoder.h"
#include "graphics/SvgRenderer.h"
#include "icons/IcoReader.h"
#include "render/Downscale.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include <dlfcn.h>
#include <link.h>

namespace bqw {
namespace {

using test::Quote;
using test::TempDir;

RgbaImage DecodePng(const std::filesystem::path& path)
{
    PngDecoder decoder(path);
    RgbaImage image{decoder.width(), decoder.height(), {}};
    decoder.decode(AllRows(image.height), [&](std::int32_t, const std::uint8_t* rgba) {
        image.rgba.insert(image.rgba.end(), rgba, rgba + std::size_t(image.width) * 4);
    });
    return image;
}

// A 32-bit icon image as r, g, b, a.
RgbaImage Pixels(const IcoImage& image)
{
    RgbaImage out{image.color.width(), image.color.height(), {}};
    for (std::int32_t y = 0; y < out.height; ++y)
        for (std::int32_t x = 0; x < out.width; ++x) {
            const Rgb c = image.color.pixel(x, y);
            out.rgba.insert(out.rgba.end(), {c.r, c.g, c.b, image.alpha.at(std::size_t(y * out.width + x))});
        }
    return out;
}

// The largest difference of any channel; colour counts only where alpha is
// not 0 (there it is black in both, but need not be).
int LargestDifference(const RgbaImage& a, const RgbaImage& b)
{
    int largest = 0;
    for (std::size_t i = 0; i < a.rgba.size(); i += 4)
        for (std::size_t c = 0; c < 4; ++c)
            if (c == 3 || a.rgba[i + 3] != 0 || b.rgba[i + 3] != 0)
                largest = std::max(largest, std::abs(int(a.rgba[i + c]) - int(b.rgba[i + c])));
    return largest;
}

constexpr const char* kOpen = R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" )";

// Drawings of each kind that librsvg draws differently at each size.
struct SvgCase {
    const char* name;
    std::string svg;
};
const SvgCase kSvgCases[] = {
    {"hard edges", std::string(kOpen) + R"(width="64" height="64"><rect x="0" y="0" width="32" height="32" fill="#c00"/>)"
                                        R"(<rect x="32" y="32" width="32" height="32" fill="#0a0"/><polygon points="40,4 60,28 44,20" fill="#00f"/></svg>)"},
    {"thin strokes", std::string(kOpen) + R"(viewBox="0 0 100 100"><g fill="none" stroke="#123456" stroke-width="0.7">)"
                                          R"(<circle cx="50" cy="50" r="40"/><path d="M5 5 L95 60 M10 90 Q50 10 90 90"/></g></svg>)"},
    {"gradients", std::string(kOpen) + R"(width="20mm" height="20mm" viewBox="0 0 10 10"><defs><radialGradient id="r">)"
                                       R"(<stop offset="0" stop-color="yellow"/><stop offset="1" stop-color="#306"/></radialGradient>)"
                                       R"(<linearGradient id="l" x2="1" y2="1"><stop offset="0" stop-color="#fff"/><stop offset="1" stop-color="#000"/></linearGradient></defs>)"
                                       R"(<rect width="10" height="10" fill='url(#l)'/><circle cx="5" cy="5" r="4" fill='url(#r)'/></svg>)"},
    {"transparency", std::string(kOpen) + R"(width="50" height="50"><circle cx="25" cy="25" r="20" fill="#f80" fill-opacity="0.5"/>)"
                                          R"(<rect x="5" y="5" width="15" height="40" fill="#08f" opacity="0.8"/></svg>)"},
};

// librsvg's own rendering of the file at edge x edge.
RgbaImage Rsvg(const std::filesystem::path& svg, std::int32_t edge, const std::filesystem::path& dir)
{
    const std::filesystem::path png = dir / ("rsvg-" + std::to_string(edge) + ".png");
    std::string output;
    EXPECT_EQ(test::RunCommand("rsvg-convert -w " + std::to_string(edge) + " -h " + std::to_string(edge) + " -o " +
                                   Quote(png) + " " + Quote(svg),
                               &output),
              0)
        << output;
    return DecodePng(png);
}

// The mean and the largest difference of the channels as they show: colour
// times alpha (over black), and alpha.
std::pair<double, int> ShownDifference(const RgbaImage& a, const RgbaImage& b)
{
    double sum = 0;
    int largest = 0;
    for (std::size_t i = 0; i < a.rgba.size(); i += 4)
        for (std::size_t c = 0; c < 4; ++c) {
            const auto shown = [&](const RgbaImage& image) {
                const int v = image.rgba[i + c];
                return c == 3 ? v : (v * image.rgba[i + 3] + 127) / 255;
            };
            const int d = std::abs(shown(a) - shown(b));
            sum += d;
            largest = std::max(largest, d);
        }
    return {a.rgba.empty() ? 0 : sum / double(a.rgba.size()), largest};
}

TEST(SvgPictures, TheSetsSizesAreLibrsvgsDrawingsOrTheirWholeCellMeans)
{
    // The 512, the mask's picture, the 192, the 180 and the .ico's sizes are
    // librsvg's drawings at their sizes; the 96 is the 2 x 2 means of the
    // 192's drawing. On these pictures the 96 then lies 0.1 to 0.4 levels
    // from librsvg's drawing at 96 on average as it shows (colour times
    // alpha), at most 20 to 50 on single pixels along edges and thin strokes.
    TempDir dir;
    for (const SvgCase& c : kSvgCases) {
        SCOPED_TRACE(c.name);
        test::WriteText(dir / "logo.svg", c.svg);
        std::string output;
        ASSERT_EQ(test::RunCli("--set " + Quote(dir / "logo.svg") + " " + Quote(dir / "site"), &output), 0) << output;
        const auto site = [&](const char* name) { return DecodePng(dir / "site" / name); };
        const std::filesystem::path svg = dir / "logo.svg";
        EXPECT_LE(LargestDifference(site("icon-512.png"), Rsvg(svg, 512, dir.path())), 1);
        EXPECT_LE(LargestDifference(site("icon-192.png"), Rsvg(svg, 192, dir.path())), 1);
        const RgbaImage favicon96 = site("favicon-96x96.png");
        EXPECT_LE(LargestDifference(favicon96, BoxDown(Rsvg(svg, 192, dir.path()), 96, 96)), 1);
        const auto [mean, largest] = ShownDifference(favicon96, Rsvg(svg, 96, dir.path()));
        EXPECT_LE(mean, 1.0) << "largest difference " << largest;
        const IcoFile icon = ReadIco(test::ReadBytes(dir / "site" / "favicon.ico"));
        ASSERT_EQ(icon.images.size(), 3u);
        for (const IcoImage& image : icon.images)
            EXPECT_LE(LargestDifference(Pixels(image), Rsvg(svg, image.color.width(), dir.path())), 1);
    }
}

TEST(SvgPictures, EachSizeIsLibrsvgsOwnRenderingAtThatSize)
{
    TempDir dir;
    for (const SvgCase& c : kSvgCases) {
        SCOPED_TRACE(c.name);
        test::WriteText(dir / "logo.svg", c.svg);
        std::string output;
        ASSERT_EQ(test::RunCli("--size 16,32,48 --depth 32 " + Quote(dir / "logo.svg") + " " + Quote(dir / "favicon.ico"), &output), 0)
            << output;
        const IcoFile icon = ReadIco(test::ReadBytes(dir / "favicon.ico"));
        ASSERT_EQ(icon.images.size(), 3u);
        for (const IcoImage& image : icon.images) {
            const std::int32_t edge = image.color.width();
            const std::filesystem::path reference = dir / ("rsvg-" + std::to_string(edge) + ".png");
            ASSERT_EQ(test::RunCommand("rsvg-convert -w " + std::to_string(edge) + " -h " + std::to_string(edge) + " -o " +
                                           Quote(reference) + " " + Quote(dir / "logo.svg"),
                                       &output),
                      0)
                << output;
            EXPECT_LE(LargestDifference(Pixels(image), DecodePng(reference)), 1) << edge;
        }
    }
}

TEST(SvgPictures, CompressedSizedByViewBoxAndRefusedByTheWindow)
{
    TempDir dir;
    ScratchFolder scratch;
    // The viewBox alone gives the size; width and height without units are pixels.
    const std::string viewBoxOnly = std::string(kOpen) + R"(viewBox="0 0 30 30"><circle cx="15" cy="15" r="12" fill="teal"/></svg>)";
    const std::string sized = std::string(kOpen) + R"(width="300" height="300" viewBox="0 0 30 30"><circle cx="15" cy="15" r="12" fill="teal"/></svg>)";
    test::WriteText(dir / "a.svg", viewBoxOnly);
    test::WriteText(dir / "b.svg", sized);
    ASSERT_EQ(test::RunCommand("gzip -c " + Quote(dir / "a.svg") + " > " + Quote(dir / "c.SVGZ")), 0);
    const IconRequest request = test::CommandRequest({16, 24}, 4, Filter::Point);
    const std::vector<Icon> a = test::RenderIcons(dir / "a.svg", request, scratch);
    ASSERT_EQ(a.size(), 2u);
    for (const char* other : {"b.svg", "c.SVGZ"}) {
        const std::vector<Icon> b = test::RenderIcons(dir / other, request, scratch);
        for (std::size_t k = 0; k < a.size(); ++k) {
            EXPECT_EQ(*a[k].color, *b[k].color) << other;
            EXPECT_EQ(a[k].alpha, b[k].alpha) << other;
        }
    }
    // A drawing gives sizes beyond its own: 300 pixels from a 30-pixel viewBox.
    EXPECT_EQ(test::RenderIcons(dir / "a.svg", test::CommandRequest({256}, 4, Filter::Point), scratch).size(), 1u);
    try {
        RunIconRequest(dir / "a.svg", dir / "w.ico", test::WindowRequest(16, 3), scratch);
        ADD_FAILURE() << "the window's request took an SVG";
    } catch (const EInvalidGraphic& e) {
        EXPECT_STREQ(e.what(), "Unknown picture file extension (.svg)");
    }
}

std::string Repeat(const std::string& text, std::size_t times)
{
    std::string out;
    out.reserve(text.size() * times);
    for (std::size_t i = 0; i < times; ++i)
        out += text;
    return out;
}

TEST(SvgPictures, HostileFilesEndWithAMessage)
{
    TempDir dir;
    std::string entities = R"(<!ENTITY a0 "hahahahahahahahahaha">)";
    for (int i = 1; i < 10; ++i)
        entities += "<!ENTITY a" + std::to_string(i) + " \"" + Repeat("&a" + std::to_string(i - 1) + ";", 10) + "\">";
    const std::string plain = std::string(kOpen) + R"(width="10" height="10">)";
    struct Case {
        const char* name;
        std::string svg;
        const char* message; // the start of it
    };
    const Case cases[] = {
        {"no size", std::string(kOpen) + "><rect width=\"5\" height=\"5\"/></svg>",
         "SVG error: the picture has no size: it gives neither a width and a height nor a viewBox"},
        {"empty size", std::string(kOpen) + R"(width="0" height="10"/>)", "SVG error: the picture's size is empty or invalid"},
        {"not XML", "this is no drawing", "SVG error: "},
        {"entity bomb", "<?xml version=\"1.0\"?><!DOCTYPE svg [" + entities + "]>" + plain + "<text>&a9;</text></svg>",
         "SVG error: XML parse error"},
        {"external entity", R"(<?xml version="1.0"?><!DOCTYPE svg [<!ENTITY x SYSTEM "file:///etc/passwd">]>)" + plain +
                                "<text>&x;</text></svg>",
         "SVG error: XML parse error"},
        {"deep nesting", plain + Repeat("<g>", 300) + Repeat("</g>", 300) + "</svg>", "SVG error: XML parse error"},
        {"too many tags", plain + Repeat("<g/>", SvgRenderer::kMaxTags) + "</svg>",
         "SVG error: the drawing has more than 50000 tags"},
        {"too large", plain + std::string(SvgRenderer::kMaxFileBytes, ' ') + "</svg>", "SVG error: the file is larger than 16 MiB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::WriteText(dir / "bad.svg", c.svg);
        std::string output;
        EXPECT_EQ(test::RunCli(Quote(dir / "bad.svg") + " " + Quote(dir / "a.ico"), &output), 1);
        EXPECT_EQ(output.rfind(std::string("brightquillwerk-cli: ") + c.message, 0), 0u) << output;
        EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
    }
    // A gzip bomb is stopped at the limit, and damaged compressed data is named as such.
    test::WriteText(dir / "big.svg", plain + std::string(SvgRenderer::kMaxFileBytes, ' ') + "</svg>");
    ASSERT_EQ(test::RunCommand("gzip -c " + Quote(dir / "big.svg") + " > " + Quote(dir / "bomb.svgz")), 0);
    ASSERT_EQ(test::RunCommand("head -c 200 " + Quote(dir / "bomb.svgz") + " > " + Quote(dir / "cut.svgz")), 0);
    for (const auto& [file, message] : {std::pair{"bomb.svgz", "SVG error: the file is larger than 16 MiB.\n"},
                                        std::pair{"cut.svgz", "SVG error: the compressed data ends early.\n"}}) {
        std::string output;
        EXPECT_EQ(test::RunCli(Quote(dir / file) + " " + Quote(dir / "a.ico"), &output), 1);
        EXPECT_EQ(output, std::string("brightquillwerk-cli: ") + message);
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "a.ico"));

    // A canvas of 10^9 x 10^9 pixels is drawn at the icon's size alone.
    test::WriteText(dir / "huge.svg", std::string(kOpen) + R"(width="1000000000" height="1000000000">)"
                                                           R"(<circle cx="500000000" cy="500000000" r="400000000"/></svg>)");
    std::string output;
    EXPECT_EQ(test::RunCli("--size 16,256 " + Quote(dir / "huge.svg") + " " + Quote(dir / "huge.ico"), &output), 0) << output;
}

TEST(SvgPictures, ReferencesToOtherFilesAreNeverRead)
{
    TempDir dir;
    ScratchFolder scratch;
    // Red pictures beside the drawing; were any read, the icon would be red.
    std::vector<std::uint8_t> red;
    for (int i = 0; i < 16 * 16; ++i)
        red.insert(red.end(), {255, 0, 0, 255});
    test::WriteBytes(dir / "red.png", test::EncodePngRgba(16, 16, red));
    test::WriteText(dir / "red.svg", std::string(kOpen) + R"(width="16" height="16"><rect id="r" width="16" height="16" fill="red"/></svg>)");
    test::WriteText(dir / "red.css", "rect { fill: red; }");
    const std::string here = dir.path().string();
    test::WriteText(dir / "refs.svg",
                    std::string(kOpen) + R"(width="16" height="16"><style>@import url(red.css);</style>)" +
                        R"(<image href="red.png" width="16" height="16"/><image xlink:href="file://)" + here +
                        R"(/red.png" width="16" height="16"/><image href="http://127.0.0.1:9/red.png" width="16" height="16"/>)" +
                        R"(<use href="red.svg#r"/><rect width="16" height="16" fill="none" style='fill: url(red.svg#r)'/></svg>)");
    const std::vector<Icon> icons = test::RenderIcons(dir / "refs.svg", test::CommandRequest({16}, 4, Filter::Point), scratch);
    EXPECT_EQ(icons.at(0).alpha, std::vector<std::uint8_t>(256, 0));
}

// The file that the dynamic loader opens for librsvg.
std::filesystem::path LibraryFile()
{
    // Kept mapped, as the renderer keeps it: what GLib allocates as it loads
    // is then known as GLib's to LeakSanitizer at exit.
    void* library = ::dlopen(SvgRenderer::kLibrary, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!library)
        return {};
    const link_map* map = nullptr;
    std::filesystem::path file;
    if (::dlinfo(library, RTLD_DI_LINKMAP, &map) == 0)
        file = map->l_name;
    ::dlclose(library);
    return file;
}

// With librsvg's file hidden (an empty file mounted on it, in a mount
// namespace of the command's own), a JPEG still becomes an icon: the command
// does not need librsvg to start. An SVG is refused, naming what to install.
TEST(SvgPictures, WithoutLibrsvgOnlySvgPicturesFail)
{
    TempDir dir;
    const std::filesystem::path library = LibraryFile();
    ASSERT_FALSE(library.empty()) << "the tests need " << SvgRenderer::kLibrary;
    test::WriteText(dir / "empty", "");
    const std::string hidden = "unshare --mount sh -c 'mount --bind \"$1\" \"$2\" && shift 2 && exec \"$@\"' sh " +
                               Quote(dir / "empty") + " " + Quote(library) + " " + Quote(BQW_CLI_PATH) + " ";
    if (test::RunCommand(hidden + "--version") != 0)
        GTEST_SKIP() << "a mount namespace is not permitted here";

    std::string output;
    EXPECT_EQ(test::RunCommand(hidden + Quote(test::CorpusFile("jpeg/testorig.jpg")) + " " + Quote(dir / "photo.ico"), &output), 0)
        << output;
    EXPECT_TRUE(std::filesystem::exists(dir / "photo.ico"));

    test::WriteText(dir / "logo.svg", std::string(kOpen) + R"(width="16" height="16"><rect width="8" height="8"/></svg>)");
    EXPECT_EQ(test::RunCommand(hidden + Quote(dir / "logo.svg") + " " + Quote(dir / "logo.ico"), &output), 1);
    EXPECT_EQ(output.rfind("brightquillwerk-cli: SVG error: librsvg is not installed (", 0), 0u) << output;
    EXPECT_NE(output.find(SvgRenderer::kLibrary), std::string::npos) << output;
    const std::string end = "); SVG pictures need the Debian package librsvg2-2.\n";
    EXPECT_TRUE(output.ends_with(end)) << output;
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
    EXPECT_FALSE(std::filesystem::exists(dir / "logo.ico"));
}

} // namespace
} // namespace bqw
