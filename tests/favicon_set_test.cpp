// The headless command's --set: the files of a site's favicon set from each
// kind of picture, checked against a model of what each file must show; the
// manifest parsed back, the head's lines, the same bytes on every run, the
// options it refuses, and a folder left as it was when the set fails.
#include "CliSupport.h"

#include "graphics/JpegEncoder.h"
#include "graphics/PngDecoder.h"
#include "icons/IcoReader.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sys/stat.h>

namespace bqw {
namespace {

namespace fs = std::filesystem;
using test::Quote;
using test::ReadBytes;
using test::TempDir;
using Bytes = std::vector<std::uint8_t>;

// The picture of the model, twice as wide as high: its left half red, its
// right half blue, and (where the kind has transparency) its top quarter
// transparent.
constexpr std::int32_t kWidth = 1200, kHeight = 600;
// These are the colours each model area must show. The SVG's fills #dc1e1e and #1e3cc8 are the
// same two colours in hex.
constexpr Rgb kRed{220, 30, 30}, kBlue{30, 60, 200};

// True for any v below 0.25, negative values included. ModelAt rules out v below 0 before it asks.
bool TopQuarter(double v) { return v < 0.25; }
// u is a position across the picture; the seam between red and blue lies at 0.5.
Rgb ColourAt(double u) { return u < 0.5 ? kRed : kBlue; }

Bitmap ModelBitmap()
{
    // Pixels are sampled at their centres: x = 599 gives u of about 0.4996 (red) and x = 600 about
    // 0.5004 (blue), so each half is 600 columns wide.
    Bitmap bitmap(kWidth, kHeight);
    for (std::int32_t y = 0; y < kHeight; ++y)
        for (std::int32_t x = 0; x < kWidth; ++x)
            bitmap.setPixel(x, y, ColourAt((x + 0.5) / kWidth));
    return bitmap;
}

void WriteJpeg(const fs::path& path, const Bitmap& bitmap)
{
    // The deleter closes the file on every return, including the early return of a failed ASSERT.
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"), std::fclose);
    ASSERT_TRUE(file);
    // Rows go in from top to bottom, and finish completes the JPEG before the file is closed.
    JpegEncoder encoder(file.get(), bitmap.width(), bitmap.height());
    for (std::int32_t y = 0; y < bitmap.height(); ++y)
        encoder.writeRow(bitmap.rowData(y));
    encoder.finish();
}

Bytes ModelPng()
{
    // Row-major RGBA with 4 bytes per pixel, the layout EncodePngRgba takes.
    std::vector<std::uint8_t> rgba;
    for (std::int32_t y = 0; y < kHeight; ++y)
        for (std::int32_t x = 0; x < kWidth; ++x) {
            const Rgb c = ColourAt((x + 0.5) / kWidth);
            // Rows whose centre lies above a quarter of the height, rows 0 to 149 of 600, get
            // alpha 0 but keep their colour.
            rgba.insert(rgba.end(), {c.r, c.g, c.b, std::uint8_t(TopQuarter((y + 0.5) / kHeight) ? 0 : 255)});
        }
    return test::EncodePngRgba(kWidth, kHeight, rgba);
}

std::string ModelSvg()
{
    // The rectangles start at y = 150, so the top 150 rows stay empty, matching the PNG's
    // transparent quarter.
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1200\" height=\"600\">"
           "<rect x=\"0\" y=\"150\" width=\"600\" height=\"450\" fill=\"#dc1e1e\"/>"
           "<rect x=\"600\" y=\"150\" width=\"600\" height=\"450\" fill=\"#1e3cc8\"/></svg>\n";
}

struct Picture {
    // Matched by its string in MakePicture.
    const char* kind;
    const char* file;
    bool transparent; // has the model's transparent top quarter
    // The JPEG gets 10 per channel because its compression is lossy; the others get 1.
    int tolerance;    // per channel, inside the model's areas
};

// Order matters: the same-bytes test takes the first three entries.
const Picture kPictures[] = {
    {"SVG", "logo.svg", true, 1},
    {"transparent PNG", "logo.png", true, 1},
    {"JPEG", "logo.jpg", false, 10},
    {"bitmap", "logo.bmp", false, 1},
};

void MakePicture(const Picture& p, const fs::path& path)
{
    // Copied into a std::string, so the literal is compared by its content, not by its pointer.
    const std::string kind = p.kind;
    if (kind == "SVG")
        test::WriteText(path, ModelSvg());
    else if (kind == "transparent PNG")
        test::WriteBytes(path, ModelPng());
    else if (kind == "JPEG")
        WriteJpeg(path, ModelBitmap());
    else
        test::WriteBytes(path, test::EncodeBmp24(ModelBitmap()));
}

// A maskable icon: every pixel that differs from the background lies inside
// the centred circle of 40 % of the width in radius, and they reach past 90 %
// of it; the model's red left and blue right halves are where they were.
void ExpectInsideTheSafeCircle(const RgbaImage& icon, const Rgb& background, const std::string& what)
{
    // For a 512 icon the centre is 256 and the safe radius 204.8, so reach must end up above
    // 184.32 and at most 204.8.
    const double centre = icon.width / 2.0, safe = 0.4 * icon.width;
    double reach = 0;
    for (std::int32_t y = 0; y < icon.height; ++y)
        for (std::int32_t x = 0; x < icon.width; ++x) {
            const std::uint8_t* q = icon.rgba.data() + (std::size_t(y) * std::size_t(icon.width) + std::size_t(x)) * 4;
            // A pixel within 8 of the background on every channel counts as background and is
            // skipped.
            if (std::max({std::abs(q[0] - background.r), std::abs(q[1] - background.g), std::abs(q[2] - background.b)}) <= 8)
                continue;
            // Takes the farther of the pixel's two edges from the centre on each axis, so reach
            // measures each pixel's farthest corner.
            const double dx = std::max(std::abs(x - centre), std::abs(x + 1 - centre));
            const double dy = std::max(std::abs(y - centre), std::abs(y + 1 - centre));
            reach = std::max(reach, std::hypot(dx, dy));
        }
    EXPECT_LE(reach, safe) << what;
    EXPECT_GT(reach, 0.9 * safe) << what;
    // Samples the row 20 below the middle, which is row 276 for a 512 icon.
    const auto at = [&](std::int32_t x) {
        const std::uint8_t* q = icon.rgba.data() + (std::size_t(icon.height / 2 + 20) * std::size_t(icon.width) + std::size_t(x)) * 4;
        return Rgb{q[0], q[1], q[2]};
    };
    // The pixels 40 columns left and right of the centre must be red and blue within 12 per
    // channel.
    for (const auto& [x, colour] : {std::pair{icon.width / 2 - 40, kRed}, std::pair{icon.width / 2 + 40, kBlue}}) {
        const Rgb got = at(x);
        EXPECT_LE(std::max({std::abs(got.r - colour.r), std::abs(got.g - colour.g), std::abs(got.b - colour.b)}), 12) << what;
    }
}

RgbaImage ReadPng(const fs::path& path)
{
    return DecodePng(ReadBytes(path));
}

// What the model shows in an icon of edge pixels whose picture fills the
// centred square of content pixels, fitted by contain: for each pixel, the
// expected colour and alpha, or nothing within two pixels of an edge of the
// model's areas (where the filters mix them).
struct Expected {
    // A pixel left with known false is skipped by the comparison.
    bool known = false;
    Rgb colour;
    std::uint8_t alpha = 0;
};

Expected ModelAt(std::int32_t x, std::int32_t y, std::int64_t edge, std::int64_t content, bool transparent,
                 const std::optional<Rgb>& background)
{
    // The content square is centred, and offset is the margin on each side. A 2:1 picture fitted
    // by contain fills the full width and half the height, so the band starts a quarter of content
    // down.
    const double offset = double(edge - content) / 2;
    const double left = offset, top = offset + double(content) / 4, width = double(content), height = double(content) / 2;
    const double px = x + 0.5, py = y + 0.5;
    // Example with edge 16 and content 16: top 4, height 8. Pixel (3, 9) has its centre at (3.5,
    // 9.5), so u is about 0.219 and v 0.6875, no border is within 2, and the pixel is red with
    // alpha 255. Pixel (3, 1) has v below 0, so it is clear.
    const double u = (px - left) / width, v = (py - top) / height;
    const double margin = 2.0;
    // The comparison is strict, so a pixel whose centre lies exactly 2 from a border is still
    // checked.
    auto near = [&](double a, double b) { return std::abs(a - b) < margin; };
    // Skips pixels near the band's four sides and near the red and blue seam. For transparent
    // pictures it also skips the line where the transparent quarter meets the colour.
    if (near(px, left) || near(px, left + width) || near(py, top) || near(py, top + height) ||
        near(px, left + width / 2) || (transparent && near(py, top + height / 4)))
        return {};
    const bool outside = u < 0 || u >= 1 || v < 0 || v >= 1;
    const bool clear = outside || (transparent && TopQuarter(v));
    if (clear)
        return background ? Expected{true, *background, 255} : Expected{true, {0, 0, 0}, 0};
    return {true, ColourAt(u), 255};
}

// Compares image with the model; a failure names the first pixel that differs.
void ExpectModel(const RgbaImage& image, std::int64_t edge, std::int64_t content, const Picture& p,
                 const std::optional<Rgb>& background, const std::string& what)
{
    // Adds what to every failure below. The ASSERTs then stop at the first pixel that differs.
    SCOPED_TRACE(what);
    ASSERT_EQ(image.width, edge);
    ASSERT_EQ(image.height, edge);
    for (std::int32_t y = 0; y < image.height; ++y)
        for (std::int32_t x = 0; x < image.width; ++x) {
            const Expected e = ModelAt(x, y, edge, content, p.transparent, background);
            if (!e.known)
                continue;
            const std::uint8_t* px = &image.rgba[(std::size_t(y) * std::size_t(image.width) + std::size_t(x)) * 4];
            // Alpha is compared exactly, and colour within the picture's tolerance.
            ASSERT_EQ(px[3], e.alpha) << "alpha at " << x << "," << y;
            if (e.alpha == 0)
                continue;
            for (int c = 0; c < 3; ++c)
                ASSERT_NEAR(px[c], (&e.colour.r)[c], p.tolerance) << "channel " << c << " at " << x << "," << y;
        }
}

std::set<std::string> Listing(const fs::path& folder)
{
    // Names only, one level deep, sorted by std::set, so the result compares directly with
    // kRasterSet.
    std::set<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(folder))
        names.insert(e.path().filename().string());
    return names;
}

// Every set has these seven files; an SVG picture adds icon.svg.
const std::set<std::string> kRasterSet = {"favicon.ico",  "favicon-96x96.png", "apple-touch-icon.png", "icon-192.png",
                                          "icon-512.png", "icon-mask.png",     "manifest.webmanifest"};

std::string HeadLines(const std::string& prefix, bool svg, const std::string& title = "logo",
                      const std::string& theme = "#ffffff")
{
    // The lines in the order the command prints them. The SVG line comes second and only when svg
    // is set.
    std::string lines = "<link rel=\"icon\" href=\"" + prefix + "favicon.ico\" sizes=\"32x32\" type=\"image/x-icon\">\n";
    if (svg)
        lines += "<link rel=\"icon\" href=\"" + prefix + "icon.svg\" type=\"image/svg+xml\">\n";
    return lines + "<link rel=\"icon\" type=\"image/png\" sizes=\"96x96\" href=\"" + prefix + "favicon-96x96.png\">\n" +
           "<link rel=\"apple-touch-icon\" href=\"" + prefix + "apple-touch-icon.png\">\n" +
           "<link rel=\"manifest\" href=\"" + prefix + "manifest.webmanifest\">\n" +
           "<meta name=\"apple-mobile-web-app-title\" content=\"" + title + "\">\n" +
           "<meta name=\"theme-color\" content=\"" + theme + "\">\n";
}

// Runs the command in dir; its standard output alone into out, its standard
// error into err.
int RunSet(const std::string& arguments, std::string& out, std::string& err, const TempDir& dir)
{
    // The braces group the command so both redirections apply to it. Relative arguments resolve in
    // dir, and out.txt and err.txt land there, outside any site folder a test lists.
    const int status = test::RunCommand("cd " + Quote(dir.path()) + " && { " + Quote(BQW_CLI_PATH) + " " + arguments +
                                        " >out.txt 2>err.txt; }");
    const Bytes o = ReadBytes(dir / "out.txt"), e = ReadBytes(dir / "err.txt");
    out.assign(o.begin(), o.end());
    err.assign(e.begin(), e.end());
    // The tests read the status as the exit code: 0 for success, 1 for a set that failed, 2 for a
    // usage error.
    return status;
}

TEST(FaviconSet, EachKindOfPictureGivesTheFilesOfTheSetAsTheModelShowsThem)
{
    // The colour that --background gives as #faf00a, written in decimal.
    const Rgb background{250, 240, 10};
    for (const Picture& p : kPictures) {
        SCOPED_TRACE(p.kind);
        TempDir dir;
        const fs::path picture = dir / p.file;
        MakePicture(p, picture);
        const fs::path site = dir / "public" / "site";
        std::string out, err;
        ASSERT_EQ(RunSet("--set --background '#faf00a' " + Quote(picture) + " " + Quote(site), out, err, dir), 0)
            << err;
        EXPECT_EQ(err, "");
        const bool svg = std::string(p.kind) == "SVG";
        // Standard output holds only the head lines, with the background colour also used as the
        // theme colour.
        EXPECT_EQ(out, HeadLines("/", svg, "logo", "#faf00a"));
        std::set<std::string> expected = kRasterSet;
        if (svg)
            expected.insert("icon.svg");
        ASSERT_EQ(Listing(site), expected);
        if (svg) {
            EXPECT_EQ(ReadBytes(site / "icon.svg"), ReadBytes(picture)) << "icon.svg is the picture itself";
        }

        const IcoFile ico = ReadIco(ReadBytes(site / "favicon.ico"));
        // Three images, at 16, 32 and 48 pixels, each 32 bits deep so that transparent areas
        // survive.
        ASSERT_EQ(ico.images.size(), 3u);
        const std::int64_t icoEdges[] = {16, 32, 48};
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(ico.images[i].header.bitCount, 32);
            // content equals edge here, so each image is fitted into its full square with no
            // margin.
            ExpectModel(IcoImagePixels(ico.images[i]), icoEdges[i], icoEdges[i], p, std::nullopt,
                        "favicon.ico " + std::to_string(icoEdges[i]));
        }
        // Only the touch icon has the background behind the picture; the other PNGs stay
        // transparent where the model is clear.
        ExpectModel(ReadPng(site / "apple-touch-icon.png"), 180, 180, p, background, "apple-touch-icon.png");
        ExpectModel(ReadPng(site / "favicon-96x96.png"), 96, 96, p, std::nullopt, "favicon-96x96.png");
        ExpectModel(ReadPng(site / "icon-192.png"), 192, 192, p, std::nullopt, "icon-192.png");
        ExpectModel(ReadPng(site / "icon-512.png"), 512, 512, p, std::nullopt, "icon-512.png");
        // The mask: the picture inside the safe circle, as large as it allows.
        ExpectInsideTheSafeCircle(ReadPng(site / "icon-mask.png"), background, p.kind);
        // The touch icon and the mask must both be fully opaque in every pixel.
        for (const char* opaque : {"apple-touch-icon.png", "icon-mask.png"}) {
            const RgbaImage image = ReadPng(site / opaque);
            for (std::size_t i = 3; i < image.rgba.size(); i += 4)
                ASSERT_EQ(image.rgba[i], 255) << opaque << " is not opaque";
        }

        const auto manifestBytes = ReadBytes(site / "manifest.webmanifest");
        const nlohmann::json manifest = nlohmann::json::parse(manifestBytes.begin(), manifestBytes.end());
        EXPECT_EQ(manifest.at("name"), "logo");
        EXPECT_EQ(manifest.at("short_name"), "logo");
        EXPECT_EQ(manifest.at("theme_color"), "#faf00a");
        EXPECT_EQ(manifest.at("background_color"), "#faf00a");
        EXPECT_EQ(manifest.at("display"), "standalone");
        EXPECT_EQ(manifest.at("start_url"), "/");
        EXPECT_EQ(manifest.at("id"), "/");
        // The icons list is compared as a whole, so an extra or reordered entry fails.
        const nlohmann::json icons = nlohmann::json::parse(R"([
            {"src": "/icon-192.png", "sizes": "192x192", "type": "image/png"},
            {"src": "/icon-512.png", "sizes": "512x512", "type": "image/png"},
            {"src": "/icon-mask.png", "sizes": "512x512", "type": "image/png", "purpose": "maskable"}])");
        EXPECT_EQ(manifest.at("icons"), icons);
    }
}

TEST(FaviconSet, TheSamePictureGivesTheSameBytesWhereverAndWheneverItIsMade)
{
    // The bitmap kind is left out of this test.
    for (const Picture& p : {kPictures[0], kPictures[1], kPictures[2]}) {
        SCOPED_TRACE(p.kind);
        TempDir dir;
        const fs::path picture = dir / p.file;
        MakePicture(p, picture);
        std::string out, err;
        ASSERT_EQ(RunSet("--set " + Quote(picture) + " " + Quote(dir / "a"), out, err, dir), 0) << err;
        // A different, nested folder, so the bytes must not depend on the folder's path.
        ASSERT_EQ(RunSet("--set " + Quote(picture) + " " + Quote(dir / "b" / "c"), out, err, dir), 0) << err;
        // Over the earlier set, too.
        ASSERT_EQ(RunSet("--set " + Quote(picture) + " " + Quote(dir / "a"), out, err, dir), 0) << err;
        // On one core, where the PNGs are encoded one after the other.
        ASSERT_EQ(test::RunCommand("taskset -c 0 " + Quote(BQW_CLI_PATH) + " --set " + Quote(picture) + " " +
                                   Quote(dir / "one-core") + " >/dev/null"),
                  0);
        // Every file of the first set is compared with the nested set and with the one made on one
        // core.
        for (const std::string& name : Listing(dir / "a")) {
            SCOPED_TRACE(name);
            EXPECT_EQ(ReadBytes(dir / "a" / name), ReadBytes(dir / "b" / "c" / name));
            EXPECT_EQ(ReadBytes(dir / "a" / name), ReadBytes(dir / "one-core" / name));
        }
        // Nothing that would change by itself: no time, no software.
        const Bytes png = ReadBytes(dir / "a" / "icon-512.png");
        const std::string text(png.begin(), png.end());
        // Chunk types appear as plain ASCII in a PNG stream, so searching the raw bytes finds any
        // such chunk.
        for (const char* chunk : {"tIME", "tEXt", "zTXt", "iTXt"})
            EXPECT_EQ(text.find(chunk), std::string::npos) << chunk;
    }
}

TEST(FaviconSet, NamesAndPrefixesComeOutValidInTheManifestAndTheLines)
{
    TempDir dir;
    // A name with a space in it; the default name comes from the file name without its extension.
    const fs::path picture = dir / "My Logo.png";
    test::WriteBytes(picture, ModelPng());
    struct Case {
        const char* what;
        std::string options;
        std::string name;   // as the manifest must give it back
        std::string prefix; // as the lines must show it
        // Default member initializers: a case that gives no shortName takes name, and a case with
        // no title takes shortName, which works because they are declared in that order.
        std::string shortName = name;
        std::string title = shortName; // as the lines must show the short name
    };
    // The title on each line is HTML-escaped while the manifest keeps the raw text. The byte 0xFF,
    // which is not UTF-8, comes back as U+FFFD (EF BF BD). A prefix gains a trailing slash, and an
    // empty prefix gives relative addresses.
    const Case cases[] = {
        {"defaults", "", "My Logo", "/"},
        {"quotes and a backslash", "--name '\"Q\" \\ <b>'", "\"Q\" \\ <b>", "/", "\"Q\" \\ <b>", "&quot;Q&quot; \\ &lt;b&gt;"},
        {"control characters", "--name \"$(printf 'a\\tb\\001c')\"", "a\tb\001c", "/"},
        {"non-ASCII text", "--name 'Zürich Straße 東京'", "Zürich Straße 東京", "/", "Zürich"},
        {"bytes that are not UTF-8", "--name \"$(printf 'a\\377b')\"", "a\xEF\xBF\xBD" "b", "/"},
        {"a folder without its slash", "--href-prefix /static", "My Logo", "/static/"},
        {"another site", "--href-prefix=https://cdn.example/i/", "My Logo", "https://cdn.example/i/"},
        {"relative addresses", "--href-prefix ''", "My Logo", ""},
        {"a prefix that would end the attribute", "--href-prefix '/a\"b&c/'", "My Logo", "/a&quot;b&amp;c/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A folder each: a manifest already there keeps its name.
        const fs::path site = dir / ("site-" + std::to_string(&c - cases));
        std::string out, err;
        ASSERT_EQ(RunSet("--set " + c.options + " " + Quote(picture) + " " + Quote(site), out, err, dir), 0) << err;
        EXPECT_EQ(out, HeadLines(c.prefix, false, c.title));
        const auto bytes = ReadBytes(site / "manifest.webmanifest");
        const nlohmann::json manifest = nlohmann::json::parse(bytes.begin(), bytes.end());
        EXPECT_EQ(manifest.at("name"), c.name);
        EXPECT_EQ(manifest.at("short_name"), c.shortName);
    }
}

TEST(FaviconSet, ASmallPictureScaledUpIsSaidAndSmooth)
{
    TempDir dir;
    // 40 x 20: every size but the smallest of the .ico needs more pixels.
    std::vector<std::uint8_t> rgba;
    for (int i = 0; i < 40 * 20; ++i)
        rgba.insert(rgba.end(), {40, 120, 200, 255});
    // A flat 40 x 20 colour, so any softening by the scaling would show as a changed pixel.
    test::WriteBytes(dir / "tiny.png", test::EncodePngRgba(40, 20, rgba));
    std::vector<std::uint8_t> other;
    for (int i = 0; i < 64 * 64; ++i)
        other.insert(other.end(), {250, 10, 10, 255});
    test::WriteBytes(dir / "small.png", test::EncodePngRgba(64, 64, other));
    std::string out, err;
    ASSERT_EQ(RunSet("--set " + Quote(dir / "tiny.png") + " " + Quote(dir / "a"), out, err, dir), 0) << err;
    // Standard error carries exactly this one line, and status 0 shows that scaling up is reported
    // rather than refused.
    EXPECT_EQ(err, "brightquillwerk-cli: " + (dir / "tiny.png").string() +
                       " is 40 x 20 pixels: favicon.ico, favicon-96x96.png, apple-touch-icon.png, icon-192.png, icon-512.png and "
                       "icon-mask.png are scaled up from it\n");
    // A flat picture stays flat however far it is scaled up.
    const RgbaImage large = ReadPng(dir / "a" / "icon-512.png");
    // Fitted into 512 by contain, 40 x 20 becomes 512 x 256 on rows 128 to 383. Two rows at each
    // edge are spared, where the filter meets the transparent margin.
    for (std::int32_t y = 128 + 2; y < 384 - 2; ++y)
        for (std::int32_t x = 0; x < 512; ++x) {
            const std::uint8_t* px = &large.rgba[(std::size_t(y) * 512 + std::size_t(x)) * 4];
            ASSERT_EQ((std::vector<int>{px[0], px[1], px[2], px[3]}), (std::vector<int>{40, 120, 200, 255}))
                << x << "," << y;
        }

    // The small picture draws the .ico alone; it is large enough, so nothing is said of it.
    ASSERT_EQ(RunSet("--set --fit cover --small " + Quote(dir / "small.png") + " " + Quote(dir / "tiny.png") + " " +
                         Quote(dir / "b"),
                     out, err, dir),
              0)
        << err;
    EXPECT_EQ(err.find("small.png"), std::string::npos) << err;
    EXPECT_EQ(err.find("favicon.ico"), std::string::npos) << err;
    // The centre pixel of every .ico image is the small picture's red.
    for (const IcoImage& image : ReadIco(ReadBytes(dir / "b" / "favicon.ico")).images)
        EXPECT_EQ(image.color.pixel(image.color.width() / 2, image.color.height() / 2), (Rgb{250, 10, 10}));
    // The red channel of pixel (0, 0): cover crops the 2:1 picture to fill the square, so even the
    // corner shows tiny.png's colour.
    EXPECT_EQ(ReadPng(dir / "b" / "icon-192.png").rgba[0], 40) << "cover fills the corner";
}

// The pictures in icon.svg: each <image>'s class and its data, decoded.
std::map<std::string, std::pair<std::string, Bytes>> SchemeFaces(const Bytes& svg)
{
    const std::string text(svg.begin(), svg.end());
    std::map<std::string, std::pair<std::string, Bytes>> faces;
    // The three groups capture the class, the media type and the base64 text.
    const std::regex image("<image class=\"([a-z]+)\"[^>]* href=\"data:([a-z/+]+);base64,([A-Za-z0-9+/=]*)\"/>");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), image); it != std::sregex_iterator(); ++it) {
        const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        Bytes bytes;
        // A hand-written base64 decoder: each digit adds 6 bits, and whenever 8 or more are
        // pending the top 8 become a byte. For "TWE=", T = 19, W = 22 and E = 4; after W, 12 bits
        // yield 'M', after E, 10 bits yield 'a', and '=' ends the input.
        std::uint32_t bits = 0;
        int count = 0;
        for (const char c : (*it)[3].str()) {
            if (c == '=')
                break;
            // Only the low bits matter, because the uint8_t cast drops whatever has been shifted
            // above them.
            bits = (bits << 6) | std::uint32_t(digits.find(c));
            if ((count += 6) >= 8)
                bytes.push_back(std::uint8_t(bits >> (count -= 8)));
        }
        // Keyed by class, so a repeated class keeps only its last image.
        faces[(*it)[1]] = {(*it)[2], bytes};
    }
    return faces;
}

TEST(FaviconSet, ADarkPictureGoesIntoIconSvgBesideTheLightOne)
{
    TempDir dir;
    test::WriteText(dir / "logo.svg", ModelSvg());
    test::WriteBytes(dir / "logo.png", ModelPng());
    WriteJpeg(dir / "night.jpg", ModelBitmap());
    // An 8 x 8 square of one dark colour.
    test::WriteText(dir / "night.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"8\">"
                                       "<rect width=\"8\" height=\"8\" fill=\"#123\"/></svg>\n");
    struct Case {
        const char* light;
        const char* dark;
        const char* prefix;
    };
    // Four pairings that put an SVG or a raster picture on either side, one of them with a
    // /static/ prefix.
    for (const Case& c : {Case{"logo.svg", "night.svg", "/"}, Case{"logo.png", "night.jpg", "/static/"},
                          Case{"logo.png", "night.svg", "/"}, Case{"logo.svg", "night.jpg", "/"}}) {
        SCOPED_TRACE(std::string(c.light) + " and " + c.dark);
        const fs::path site = dir / ("site-" + std::string(c.light) + c.dark);
        std::string out, err;
        // Pictures are named relative to dir, where RunSet runs the command.
        const std::string command = "--set --href-prefix " + std::string(c.prefix) + " --dark " + c.dark + " " +
                                    c.light + " " + Quote(site);
        ASSERT_EQ(RunSet(command, out, err, dir), 0) << err;
        EXPECT_EQ(err, "");
        // The SVG line appears even when the light picture is raster, since icon.svg now holds
        // both faces.
        EXPECT_EQ(out, HeadLines(c.prefix, true));
        const Bytes svg = ReadBytes(site / "icon.svg");
        const auto faces = SchemeFaces(svg);
        // On failure, the first 400 characters of icon.svg are shown.
        ASSERT_EQ(faces.size(), 2u) << std::string(svg.begin(), svg.end()).substr(0, 400);
        // An SVG goes in as it is; a raster picture as the PNG of it at 96, the
        // light one as favicon-96x96.png is.
        for (const auto& [scheme, picture] : {std::pair{"light", c.light}, std::pair{"dark", c.dark}}) {
            const auto& [type, bytes] = faces.at(scheme);
            if (fs::path(picture).extension() == ".svg") {
                EXPECT_EQ(type, "image/svg+xml");
                EXPECT_EQ(bytes, ReadBytes(dir / picture));
                continue;
            }
            EXPECT_EQ(type, "image/png");
            const RgbaImage face = DecodePng(bytes);
            EXPECT_EQ(face.width, 96);
            EXPECT_EQ(face.height, 96);
            if (std::string(scheme) == "light") {
                // The light face is byte for byte the same as favicon-96x96.png.
                EXPECT_EQ(bytes, ReadBytes(site / "favicon-96x96.png"));
            }
        }
        // The other files are the light picture's alone; again, the same bytes.
        const fs::path alone = dir / "alone";
        // The alone folder is cleared in every round, so its listing holds only this run's files.
        fs::remove_all(alone);
        ASSERT_EQ(RunSet("--set --href-prefix " + std::string(c.prefix) + " " + c.light + " " + Quote(alone), out, err, dir),
                  0)
            << err;
        for (const std::string& name : Listing(alone))
            if (name != "icon.svg") {
                EXPECT_EQ(ReadBytes(site / name), ReadBytes(alone / name)) << name;
            }
        // A second run over the same site must produce the same icon.svg.
        ASSERT_EQ(RunSet(command, out, err, dir), 0) << err;
        EXPECT_EQ(ReadBytes(site / "icon.svg"), svg);
    }
    // A dark picture smaller than icon.svg's raster is said as the others are.
    std::vector<std::uint8_t> rgba;
    for (int i = 0; i < 40 * 20; ++i)
        rgba.insert(rgba.end(), {20, 20, 40, 255});
    test::WriteBytes(dir / "tiny.png", test::EncodePngRgba(40, 20, rgba));
    std::string out, err;
    ASSERT_EQ(RunSet("--set --dark tiny.png logo.svg tiny-site", out, err, dir), 0) << err;
    // Only icon.svg uses the dark picture, so only icon.svg is named.
    EXPECT_EQ(err, "brightquillwerk-cli: tiny.png is 40 x 20 pixels: icon.svg is scaled up from it\n");
}

// A 16 x 16 picture of every kind of pixel: each channel and alpha, a
// transparent one that keeps its colour among them.
Bytes NoisePng(std::int32_t edge)
{
    std::vector<std::uint8_t> rgba;
    // A fixed seed, so the picture is the same on every run.
    std::uint32_t state = 7;
    for (std::int32_t i = 0; i < edge * edge * 4; ++i) {
        // A linear congruential step; the top byte of each state becomes the next channel value.
        state = state * 1664525u + 1013904223u;
        rgba.push_back(std::uint8_t(state >> 24));
    }
    // rgba[3] is the first pixel's alpha.
    rgba[3] = 0;
    return test::EncodePngRgba(edge, edge, rgba);
}

TEST(FaviconSet, APictureForOneSizeIsUsedPixelForPixel)
{
    TempDir dir;
    test::WriteBytes(dir / "logo.png", ModelPng());
    test::WriteBytes(dir / "px16.png", NoisePng(16));
    test::WriteText(dir / "px32.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\">"
                                      "<rect width=\"4\" height=\"4\" fill=\"#0c0\"/></svg>\n");
    std::vector<std::uint8_t> grey;
    for (int i = 0; i < 100 * 100; ++i)
        grey.insert(grey.end(), {90, 90, 90, 255});
    // A 100 x 100 grey picture given without a size, so it draws only the sizes that have no
    // picture of their own.
    test::WriteBytes(dir / "all.png", test::EncodePngRgba(100, 100, grey));
    std::string out, err;
    // Neither linear light nor the fit changes a picture of the size.
    ASSERT_EQ(RunSet("--set --linear --fit cover --small 16=px16.png --small 32=px32.svg --small all.png logo.png site",
                     out, err, dir),
              0)
        << err;
    const IcoFile ico = ReadIco(ReadBytes(dir / "site" / "favicon.ico"));
    ASSERT_EQ(ico.images.size(), 3u);
    const RgbaImage px16 = DecodePng(ReadBytes(dir / "px16.png"));
    // The whole RGBA buffer must be equal, the transparent pixel's colour included.
    EXPECT_EQ(IcoImagePixels(ico.images[0]).rgba, px16.rgba);
    // The short colour #0c0 stands for 0, 204, 0.
    EXPECT_EQ(ico.images[1].color.pixel(16, 16), (Rgb{0, 204, 0})) << "an SVG for 32 is drawn at 32";
    EXPECT_EQ(ico.images[2].color.pixel(24, 24), (Rgb{90, 90, 90})) << "48 has no picture of its own";
    // The PNG files are the picture's.
    EXPECT_EQ(ReadPng(dir / "site" / "icon-192.png").rgba[std::size_t(96 * 192 + 10) * 4], kRed.r);
}

TEST(FaviconSet, OptionsOfTheOtherModeAreUsageErrors)
{
    TempDir dir;
    test::WriteBytes(dir / "p.png", ModelPng());
    const std::string p = Quote(dir / "p.png");
    // Each case pairs arguments with the first line of the error they must give.
    const std::pair<std::string, std::string> cases[] = {
        {"--set --size 32 " + p + " out", "--size is for one icon file: --set makes its own sizes"},
        {"--set --depth=8 " + p + " out", "--depth is for one icon file: --set makes its own sizes"},
        {"--set --filter point " + p + " out", "--filter is for one icon file: --set makes its own sizes"},
        {"--set " + p, "--set needs a PICTURE and a FOLDER"},
        {"--name x " + p + " out.ico", "--name belongs to --set"},
        {"--href-prefix=/x " + p + " out.ico", "--href-prefix belongs to --set"},
        {"--small " + p + " " + p + " out.ico", "--small belongs to --set"},
        {"--set --background white " + p + " out", "--background takes a colour as #rrggbb or #rgb, not 'white'"},
        {"--set --theme-color '#12' " + p + " out", "--theme-color takes a colour as #rrggbb or #rgb, not '#12'"},
        {"--set --name '' " + p + " out", "--name takes a name, not an empty one: a home screen would show no title"},
        {"--set --short-name= " + p + " out",
         "--short-name takes a name, not an empty one: a home screen would show no title"},
        {"--set --small 24=a.png " + p + " out",
         "--small takes a size of favicon.ico, 16, 32 or 48, not 24 (a picture whose name starts so is given as "
         "./24=a.png)"},
        {"--set --small 16=a.png --small 16=b.png " + p + " out", "--small gives a picture for 16 twice"},
        {"--set --small a.png --small b.png " + p + " out",
         "--small gives a picture for every size twice: a.png and b.png"},
        {"--set --small 32= " + p + " out", "--small takes a picture after 32="},
        {"--set --small 16=a.png --small 32=a.png --small 48=a.png --small b.png " + p + " out",
         "--small b.png draws none of favicon.ico's images: each size has a picture of its own"},
        {"--dark " + p + " " + p + " out.ico", "--dark belongs to --set"},
    };
    for (const auto& [arguments, message] : cases) {
        SCOPED_TRACE(arguments);
        std::string out, err;
        // Each usage error exits with status 2, and only the first line of standard error is
        // compared.
        EXPECT_EQ(RunSet(arguments, out, err, dir), 2);
        EXPECT_EQ(err.substr(0, err.find('\n')), "brightquillwerk-cli: " + message);
        // A refused command makes no output folder.
        EXPECT_FALSE(fs::exists(dir / "out"));
    }
}

// A listing of a folder with each file's content and mode, to compare before and after.
std::map<std::string, std::pair<Bytes, mode_t>> Snapshot(const fs::path& folder)
{
    // lstat reports a link itself, not its target, and the mode holds both the type and the
    // permission bits. A chmod, a replaced file or a new link therefore all show; entries that are
    // not regular files get empty bytes.
    std::map<std::string, std::pair<Bytes, mode_t>> files;
    for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
        // Value-initialized, so a failed lstat leaves the mode at 0.
        struct stat st {};
        ::lstat(e.path().c_str(), &st);
        files[e.path().filename().string()] = {e.is_regular_file() ? ReadBytes(e.path()) : Bytes{}, st.st_mode};
    }
    return files;
}

TEST(FaviconSet, ASetThatFailsLeavesTheFolderAsItWas)
{
    TempDir dir;
    test::WriteBytes(dir / "p.png", ModelPng());
    const Bytes png = ModelPng();
    // The first 200 bytes of a valid PNG: a file that begins as a PNG and ends early.
    test::WriteBytes(dir / "broken.png", Bytes(png.begin(), png.begin() + 200));
    // An 8 x 8 SVG padded with a 1 MiB comment, so its size passes the limit the message names.
    test::WriteText(dir / "big.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"8\"><!--" +
                                         std::string(std::size_t(1) << 20, 'x') + "--></svg>\n");
    struct Case {
        const char* what;
        std::string picture;
        std::function<void(const fs::path& site)> prepare;
        std::string message;
    };
    // Each message is searched for as a substring of standard error. For a further picture it
    // includes the line naming which picture failed.
    const Case cases[] = {
        {"a picture that cannot be decoded", "broken.png", [](const fs::path&) {}, "PNG"},
        {"a missing small picture", "p.png --small missing.png", [](const fs::path&) {}, "missing.png"},
        {"a picture for one size that is not of it", "p.png --small 16=p.png", [](const fs::path&) {},
         "p.png is 1200 x 600 pixels, not 16 x 16: a picture given for one size of favicon.ico is used pixel for "
         "pixel (give it without 16= to have it scaled)"},
        {"a missing dark picture", "p.png --dark missing.png", [](const fs::path&) {}, "missing.png"},
        // A further picture's failure, then which picture it was.
        {"a small picture that cannot be decoded", "p.png --small broken.png", [](const fs::path&) {},
         "PNG error: end of file.\nbrightquillwerk-cli: (of the small picture: broken.png)\n"},
        {"a picture for one size that cannot be decoded", "p.png --small 32=broken.png", [](const fs::path&) {},
         "\nbrightquillwerk-cli: (of the picture for 32 x 32: broken.png)\n"},
        {"a dark picture that cannot be decoded", "p.png --dark broken.png", [](const fs::path&) {},
         "PNG error: end of file.\nbrightquillwerk-cli: (of the dark picture: broken.png)\n"},
        {"a dark SVG too large for icon.svg", "p.png --dark big.svg", [](const fs::path&) {},
         "big.svg is 1048651 bytes of SVG: icon.svg holds it beside the other colour scheme's picture, and each "
         "may be at most 1 MiB there"},
        {"a member of the set that is a folder", "p.png",
         [](const fs::path& site) { fs::create_directories(site / "icon-512.png"); }, "icon-512.png"},
        {"the picture inside the set", "site/icon-192.png",
         [&](const fs::path& site) { test::WriteBytes(site / "icon-192.png", ModelPng()); }, "icon-192.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path site = dir / "site";
        // Rebuilt for every case with a favicon.ico of mode 0640 and an index.html, so both
        // content and mode are compared.
        fs::remove_all(site);
        fs::create_directories(site);
        test::WriteBytes(site / "favicon.ico", {'o', 'l', 'd'});
        test::WriteBytes(site / "index.html", {'<', 'p', '>'});
        ::chmod((site / "favicon.ico").c_str(), 0640);
        c.prepare(site);
        const auto before = Snapshot(site);
        std::string out, err;
        // Exit status 1: the arguments were accepted and the set then failed.
        EXPECT_EQ(RunSet("--set " + c.picture + " site", out, err, dir), 1);
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        // A set that failed prints no head lines.
        EXPECT_EQ(out, "");
        EXPECT_EQ(Snapshot(site), before);
    }
    // A folder that was not there is not made for a set that fails.
    std::string out, err;
    EXPECT_EQ(RunSet("--set " + Quote(dir / "broken.png") + " " + Quote(dir / "new" / "site"), out, err, dir), 1);
    EXPECT_FALSE(fs::exists(dir / "new"));
}

TEST(FaviconSet, AManifestInTheFolderKeepsTheUsersOwnMembers)
{
    TempDir dir;
    const fs::path picture = dir / "logo.png";
    test::WriteBytes(picture, ModelPng());
    const fs::path site = dir / "site";
    fs::create_directory(site);
    test::WriteText(site / "manifest.webmanifest", R"({
  "lang": "de",
  "name": "Mein Laden",
  "description": "Ein Laden",
  "start_url": "/shop/?source=pwa",
  "icons": [{"src": "old.png", "sizes": "16x16"}],
  "shortcuts": [{"name": "Korb", "url": "/korb"}],
  "screenshots": [{"src": "s.png", "sizes": "640x480", "type": "image/png"}],
  "theme_color": "#123456"
})");
    std::string out, err;
    ASSERT_EQ(RunSet("--set " + Quote(picture) + " " + Quote(site), out, err, dir), 0) << err;
    const auto bytes = ReadBytes(site / "manifest.webmanifest");
    // ordered_json keeps the members in file order, so the order can be checked.
    const nlohmann::ordered_json manifest = nlohmann::ordered_json::parse(bytes.begin(), bytes.end());
    std::vector<std::string> members;
    for (const auto& [key, value] : manifest.items())
        members.push_back(key);
    // The user's members in their order, then those the set adds.
    EXPECT_EQ(members, (std::vector<std::string>{"lang", "name", "description", "start_url", "icons", "shortcuts", "screenshots",
                                                 "theme_color", "short_name", "id", "display", "background_color"}));
    EXPECT_EQ(manifest.at("name"), "Mein Laden") << "a name is kept unless --name gives one";
    EXPECT_EQ(manifest.at("short_name"), "Mein Laden");
    EXPECT_EQ(manifest.at("start_url"), "/shop/?source=pwa");
    EXPECT_EQ(manifest.at("theme_color"), "#123456");
    EXPECT_EQ(manifest.at("shortcuts").at(0).at("url"), "/korb");
    // The three icons of the set replace the user's single old entry.
    EXPECT_EQ(manifest.at("icons").size(), 3u) << "the set owns the icons";
    // A second run changes nothing; a name given now replaces the kept one.
    ASSERT_EQ(RunSet("--set " + Quote(picture) + " " + Quote(site), out, err, dir), 0) << err;
    // Kept members and added ones come out byte for byte the same on a second run.
    EXPECT_EQ(ReadBytes(site / "manifest.webmanifest"), bytes);
    ASSERT_EQ(RunSet("--set --name 'Neuer Laden am Markt' " + Quote(picture) + " " + Quote(site), out, err, dir), 0) << err;
    const auto renamed = ReadBytes(site / "manifest.webmanifest");
    const nlohmann::json again = nlohmann::json::parse(renamed.begin(), renamed.end());
    EXPECT_EQ(again.at("name"), "Neuer Laden am Markt");
    // The short name follows the newly given name, not the kept one.
    EXPECT_EQ(again.at("short_name"), "Neuer Laden");
    EXPECT_EQ(again.at("description"), "Ein Laden");
}

TEST(FaviconSet, TheShortNameThemeColourAndStartAddressAreTheUsersToGive)
{
    TempDir dir;
    const fs::path picture = dir / "logo.png";
    test::WriteBytes(picture, ModelPng());
    std::string out, err;
    ASSERT_EQ(RunSet("--set --name 'The Corner Shop' --short-name Corner --background '#fff' --theme-color '#0A8' "
                     "--start-url /shop/ " + Quote(picture) + " site",
                     out, err, dir),
              0)
        << err;
    const auto bytes = ReadBytes(dir / "site" / "manifest.webmanifest");
    const nlohmann::json manifest = nlohmann::json::parse(bytes.begin(), bytes.end());
    EXPECT_EQ(manifest.at("short_name"), "Corner");
    // '#0A8' comes back expanded to six digits and lowercased.
    EXPECT_EQ(manifest.at("theme_color"), "#00aa88");
    EXPECT_EQ(manifest.at("background_color"), "#ffffff");
    EXPECT_EQ(manifest.at("start_url"), "/shop/");
    // The id follows the given start address.
    EXPECT_EQ(manifest.at("id"), "/shop/");
    EXPECT_EQ(out, HeadLines("/", false, "Corner", "#00aa88"));
}

TEST(FaviconSet, AnIconSvgLeftFromAnEarlierSetIsSaid)
{
    TempDir dir;
    test::WriteText(dir / "logo.svg", ModelSvg());
    test::WriteBytes(dir / "logo.png", ModelPng());
    std::string out, err;
    ASSERT_EQ(RunSet("--set logo.svg site", out, err, dir), 0) << err;
    // The second set, from the PNG, names no icon.svg, so the one left by the first set is
    // reported.
    ASSERT_EQ(RunSet("--set logo.png site", out, err, dir), 0) << err;
    // The model drawing and the model PNG give the same pixels: all but the touch icon stay.
    EXPECT_EQ(err, "brightquillwerk-cli: site/icon.svg is left from an earlier set, and no line names it now: remove it, "
                   "or the old lines on your pages keep pointing at it\n"
                   "brightquillwerk-cli: unchanged, not written: site/favicon.ico, site/favicon-96x96.png, "
                   "site/icon-192.png, site/icon-512.png, site/icon-mask.png and site/manifest.webmanifest\n");
    EXPECT_EQ(out, HeadLines("/", false));
    EXPECT_TRUE(fs::exists(dir / "site" / "icon.svg")) << "a file the set does not make is never touched";
}

TEST(FaviconSet, AManifestThatIsNotJsonLeavesTheFolderAsItWas)
{
    TempDir dir;
    const fs::path picture = dir / "logo.png";
    test::WriteBytes(picture, ModelPng());
    const fs::path site = dir / "site";
    // Three texts: an object cut short, an array, and 200000 nested opening brackets.
    for (const std::string& text : {std::string("{\"name\": \"a\","), std::string("[1, 2]"), std::string(200000, '[')}) {
        fs::remove_all(site);
        fs::create_directory(site);
        test::WriteText(site / "manifest.webmanifest", text);
        const auto before = Snapshot(site);
        std::string out, err;
        EXPECT_EQ(RunSet("--set " + Quote(picture) + " " + Quote(site), out, err, dir), 1);
        EXPECT_NE(err.find("manifest.webmanifest is not a JSON object"), std::string::npos) << err;
        EXPECT_EQ(Snapshot(site), before);
        EXPECT_EQ(out, "");
    }
}

TEST(FaviconSet, AFullDiskLeavesTheFolderAsItWas)
{
    // A 64 KB tmpfs; the test skips where mounting is not permitted.
    test::Tmpfs disk("size=64k");
    if (!disk.mounted())
        GTEST_SKIP() << "mounting a tmpfs is not permitted here";
    TempDir dir;
    // Noise: PNG files that do not compress, larger together than the disk.
    Bitmap noise(600, 600);
    std::uint32_t state = 12345;
    for (std::int32_t y = 0; y < 600; ++y)
        for (std::int32_t x = 0; x < 600; ++x) {
            state = state * 1664525u + 1013904223u;
            // The top three bytes of each state become red, green and blue, so the pixels give the
            // PNG encoder little to compress.
            noise.setPixel(x, y, {std::uint8_t(state >> 24), std::uint8_t(state >> 16), std::uint8_t(state >> 8)});
        }
    test::WriteBytes(dir / "noise.bmp", test::EncodeBmp24(noise));
    test::WriteBytes(disk / "favicon.ico", {'o', 'l', 'd'});
    const auto before = Snapshot(disk.path());
    std::string out, err;
    EXPECT_EQ(RunSet("--set " + Quote(dir / "noise.bmp") + " " + Quote(disk.path()), out, err, dir), 1);
    // The system's text for ENOSPC must reach standard error.
    EXPECT_NE(err.find("No space left on device"), std::string::npos) << err;
    // The earlier favicon.ico survives, and no partly written file remains on the disk.
    EXPECT_EQ(Snapshot(disk.path()), before);
    EXPECT_EQ(out, "") << "no lines for a set that is not there";
}

} // namespace
} // namespace bqw
