// The preview, drawn section by section on one canvas; the colours are those
// of the browsers' own light and dark themes.
#include "check/Preview.h"

#include "check/BrowserPicks.h"
#include "check/Canvas.h"
#include "check/PixelFont.h"
#include "graphics/PngEncoder.h"
#include "render/WriteFailure.h"

#include <array>
#include <span>

namespace bqw::check {
namespace {

// The canvas fits the sections' fixed coordinates: the search row, the lowest section, ends at 482
// + 56 = 538.
constexpr std::int32_t kWidth = 640;
constexpr std::int32_t kHeight = 548;
constexpr Rgba kPaper{243, 244, 246};
constexpr Rgba kLabel{95, 99, 104};

// strip is the tab bar, tab is the active tab, and text is its title.
struct TabTheme {
    const char* label;
    Rgba strip, tab, text;
};
constexpr TabTheme kLight{"light", {222, 225, 230}, {255, 255, 255}, {60, 64, 67}};
constexpr TabTheme kDark{"dark", {32, 33, 36}, {53, 54, 58}, {232, 234, 237}};

// The icon a browser takes at edge pixels, or the blank one it shows without.
RgbaImage IconOrBlank(const SiteFile* file, std::int32_t edge)
{
    if (file && file->icon && file->icon->decodes())
        return file->icon->at(edge);
    // Without a decodable icon, a grey circle of the same edge is drawn.
    return ShapeImage(edge, Circle(edge, edge), {154, 160, 166});
}

// Drops characters from the end until the text fits width at scale. No ellipsis is added, and text
// that cannot fit at all comes back empty.
std::string Fitted(std::string text, std::int32_t width, std::int32_t scale)
{
    while (!text.empty() && TextWidth(text, scale) > width)
        text.pop_back();
    return text;
}

// The page's non-empty title comes first, then the manifest's name, then the page's address as
// shown.
std::string SiteName(const Site& site)
{
    if (site.head().title && !site.head().title->empty())
        return *site.head().title;
    if (site.manifest() && site.manifest()->name)
        return *site.manifest()->name;
    return site.shown(site.page());
}

void DrawTab(RgbaImage& canvas, std::int32_t x, std::int32_t y, std::int32_t scale, const TabTheme& theme,
             const RgbaImage& icon, const std::string& title)
{
    // At 1x two bars of 296 share a row (16 to 312 and 328 to 624); at 2x one bar of 608 spans 16
    // to 624.
    const std::int32_t width = (scale == 1 ? 296 : 608);
    FillRect(canvas, x, y, width, 40 * scale, theme.strip);
    const std::int32_t tabX = x + 8 * scale;
    const std::int32_t tabY = y + 6 * scale;
    const std::int32_t tabWidth = 200 * scale;
    // The rounded shape is 44 x scale tall but only 34 x scale is filled, so its lower corners
    // fall below the fill and only the top is rounded. The tab meets the strip's bottom at y + 40
    // x scale.
    FillShape(canvas, tabX, tabY, tabWidth, 34 * scale, RoundedRect(tabWidth, 44 * scale, 8 * scale), theme.tab);
    DrawPicture(canvas, tabX + 10 * scale, tabY + 9 * scale, icon);
    DrawText(canvas, tabX + 34 * scale, tabY + 13 * scale, Fitted(title, 150 * scale, scale), theme.text, scale);
}

void DrawLabel(RgbaImage& canvas, std::int32_t x, std::int32_t y, const std::string& text)
{
    DrawText(canvas, x, y, text, kLabel);
}

} // namespace

RgbaImage DrawPreview(const Site& site)
{
    RgbaImage canvas = MakeCanvas(kWidth, kHeight, kPaper);
    const std::string name = SiteName(site);

    // Tabs: 1x side by side, 2x below.
    const SiteFile* tab = ChromiumTabIcon(site);
    // Each size is rendered once and shared by the light and dark tabs.
    const RgbaImage tab16 = IconOrBlank(tab, 16);
    const RgbaImage tab32 = IconOrBlank(tab, 32);
    DrawLabel(canvas, 16, 10, "tab, light, 1x");
    DrawLabel(canvas, 328, 10, "tab, dark, 1x");
    DrawTab(canvas, 16, 22, 1, kLight, tab16, name);
    DrawTab(canvas, 328, 22, 1, kDark, tab16, name);
    DrawLabel(canvas, 16, 72, "tab, light, 2x");
    DrawTab(canvas, 16, 84, 2, kLight, tab32, name);
    DrawLabel(canvas, 16, 172, "tab, dark, 2x");
    DrawTab(canvas, 16, 184, 2, kDark, tab32, name);

    // The iOS home screen: the tile on a wallpaper, transparency shown black.
    DrawLabel(canvas, 16, 274, "ios home screen");
    FillRect(canvas, 16, 286, 160, 172, {52, 84, 140});
    constexpr std::int32_t kTile = 120;
    // The corner radius is 22.5 % of the tile: 27 pixels at 120.
    const Shape tileShape = RoundedRect(kTile, kTile, kTile * 0.225);
    // The black square under the picture makes transparent pixels show black, and the tile's shape
    // clips both.
    FillShape(canvas, 36, 302, kTile, kTile, tileShape, {0, 0, 0});
    DrawPicture(canvas, 36, 302, IconOrBlank(SafariTouchIcon(site), kTile), tileShape);
    const std::string title = site.head().appleTitle.value_or(name);
    const std::string shownTitle = Fitted(title, 150, 1);
    // The title is centred under the tile, whose middle is at 36 + 120 / 2 = 96.
    DrawText(canvas, 96 - TextWidth(shownTitle) / 2, 438, shownTitle, {255, 255, 255});

    // Android's masks over the install icon.
    DrawLabel(canvas, 188, 274, "android: circle, squircle, rounded square");
    FillRect(canvas, 188, 286, 436, 172, {224, 227, 231});
    const RgbaImage android = IconOrBlank(AndroidInstallIcon(site), kTile);
    const std::array<std::pair<Shape, const char*>, 3> masks{{
        {Circle(kTile, kTile), "circle"},
        {Squircle(kTile, kTile), "squircle"},
        {RoundedRect(kTile, kTile, kTile * 0.2), "rounded"},
    }};
    // Tiles start at 204 and step by 138, so they sit at 204, 342 and 480, the last ending at 600
    // inside the panel's 624.
    std::int32_t x = 204;
    for (const auto& [shape, label] : masks) {
        DrawPicture(canvas, x, 302, android, shape);
        DrawText(canvas, x + kTile / 2 - TextWidth(label) / 2, 438, label, kLabel);
        x += kTile + 18;
    }

    // A search result: the icon in Google's grey disc, the name and the address.
    DrawLabel(canvas, 16, 470, "search result");
    FillRect(canvas, 16, 482, 608, 56, {255, 255, 255});
    FillShape(canvas, 28, 496, 28, 28, Circle(28, 28), {241, 243, 244});
    // The 18-pixel icon is centred in the 28-pixel disc: 28 + (28 - 18) / 2 = 33.
    DrawPicture(canvas, 33, 501, IconOrBlank(GoogleSearchIcon(site), 18));
    DrawText(canvas, 68, 498, Fitted(name, 540, 1), {32, 33, 36});
    // A file: page has no host, so its address as shown is used instead.
    DrawText(canvas, 68, 512, Fitted(site.page().host.empty() ? site.shown(site.page()) : site.page().host, 540, 1),
             {77, 81, 86});
    return canvas;
}

void WritePreview(const Site& site, const std::filesystem::path& file)
{
    const std::vector<std::uint8_t> png = EncodePng(DrawPreview(site));
    // ReplaceFile takes a list of pieces, and the whole PNG is passed as one.
    const std::span<const std::uint8_t> piece(png);
    ThrowIfWriteFailed(file.string(), ReplaceFile(file.string(), std::span(&piece, 1)));
}

} // namespace bqw::check
