// Each browser's rule as a function over the site's links.
#include "check/BrowserPicks.h"

#include "check/Declared.h"

#include <algorithm>

namespace bqw::check {
namespace {

// A file counts as loading only when the pointer is set, the file was found, it carries icon data
// and that data decodes; a null file gives false.
bool Usable(const SiteFile* file)
{
    return file && file->found() && file->icon && file->icon->decodes();
}

// Chromium's score of a list of sizes for a tab drawn at 16 and 32 pixels:
// 1 for an exact size, just over 0.15 for one to scale down, just over 0.1
// for one to scale up, near 0 for one 8 times too large; the mean of the two.
float SizeScore(const std::vector<std::pair<int, int>>& sizes)
{
    float total = 0;
    for (const int desired : {16, 32}) {
        // Starting below every real score means an empty list leaves best at -1, which the clamp
        // below turns into 0 for that size.
        float best = -1;
        for (const auto& [width, height] : sizes) {
            const float edge = float(width + height) / 2;
            float score;
            // Worked example for the list {16x16}: at 16 it is exact and scores 1; at 32 it is
            // smaller, so min(1, 16/32) * 0.01 + 0.1 = 0.105; the mean is 0.5525.
            if (width == desired && height == desired)
                score = 1;
            else if (width >= desired * 8 || height >= desired * 8)
                score = std::min(1.0F, float(desired) / edge) * 0.01F;
            else if (width >= desired && height >= desired)
                score = float(desired) / edge * 0.01F + 0.15F;
            else
                score = std::min(1.0F, edge / float(desired)) * 0.01F + 0.1F;
            best = std::max(best, score);
        }
        total += std::max(best, 0.0F);
    }
    return total / 2;
}

float DeclaredScore(const LinkedFile& link)
{
    const DeclaredSizes sizes = ParseSizes(link.link.sizes);
    // No declared sizes scores 1.0, the highest SizeScore can return, so such a link sorts with
    // exact matches.
    return sizes.sizes.empty() ? 1.0F : SizeScore(sizes.sizes);
}

// Chromium draws an SVG at the largest size a tab wants, 32 pixels: it
// scores as a 32 x 32 image, which an .ico declared "any" beats.
constexpr int kLargestTabEdge = 32;

float FileScore(const IconFile& icon)
{
    // An SVG as 32x32 scores (0.155 + 1) / 2 = 0.5775, since at 16 it counts as a downscale: 16/32
    // * 0.01 + 0.15.
    if (icon.kind == FileKind::Svg)
        return SizeScore({{kLargestTabEdge, kLargestTabEdge}});
    std::vector<std::pair<int, int>> sizes;
    for (const IcoImageInfo& image : icon.images)
        if (image.error.empty())
            sizes.emplace_back(image.width, image.height);
    // When no image of an .ico reads without error, or the file is no .ico, the file's own width
    // and height are scored.
    if (sizes.empty())
        sizes.emplace_back(icon.width, icon.height);
    return SizeScore(sizes);
}

std::vector<const LinkedFile*> TabLinks(const Site& site)
{
    // Only links with a URL are kept, so KindOf may dereference link.url for every link returned
    // here.
    std::vector<const LinkedFile*> links;
    for (const LinkedFile* link : site.linksWith("icon"))
        if (link->url)
            links.push_back(link);
    return links;
}

FileKind KindOf(const LinkedFile& link)
{
    return DeclaredKind(link.link.type, *link.url);
}

std::string Why(const Site& site, const SiteFile* file, const char* rule)
{
    if (!file)
        return rule;
    // Firefox picks a file whether or not it loads, so its pick is the one most likely to get this
    // note.
    if (!Usable(file))
        return std::string(rule) + " (but " + site.shown(*file) + " does not load: the tab shows no icon)";
    return rule;
}

} // namespace

const SiteFile* ChromiumTabIcon(const Site& site)
{
    std::vector<const LinkedFile*> links = TabLinks(site);
    // Without an icon link, the root /favicon.ico is used only if it loads.
    if (links.empty()) {
        const SiteFile& root = site.rootFile("/favicon.ico");
        return Usable(&root) ? &root : nullptr;
    }
    // Blink lists the page's icons last first: of equals, the last declared is tried first.
    std::reverse(links.begin(), links.end());
    // The sort is stable, so after the reverse, links with equal declared scores keep
    // last-declared-first order.
    std::stable_sort(links.begin(), links.end(),
                     [](const LinkedFile* a, const LinkedFile* b) { return DeclaredScore(*a) > DeclaredScore(*b); });
    const SiteFile* best = nullptr;
    float bestScore = 0;
    for (const LinkedFile* link : links) {
        // The list is sorted by declared score. Once a link is not declared better than the file
        // already got, no later link can be, so the search stops. Example: B without sizes (1.0)
        // loads as a 32x32 PNG scoring 0.5775; A declared "16x16" scores 0.5525 and is never
        // fetched.
        if (best && DeclaredScore(*link) <= bestScore)
            break;
        if (!Usable(link->file))
            continue;
        const float score = FileScore(*link->file->icon);
        // Only a strictly higher file score replaces the pick, so among equal files the one tried
        // first stays.
        if (!best || score > bestScore) {
            best = link->file;
            bestScore = score;
        }
    }
    return best;
}

const SiteFile* FirefoxTabIcon(const Site& site)
{
    const std::vector<const LinkedFile*> links = TabLinks(site);
    if (links.empty()) {
        const SiteFile& root = site.rootFile("/favicon.ico");
        // Unlike Chromium, found is enough here; the file need not decode.
        return root.found() ? &root : nullptr;
    }
    constexpr int kPreferred = 16;
    constexpr int kLarge = 96;
    const LinkedFile* preferred = nullptr;
    const LinkedFile* bestSized = nullptr;
    const LinkedFile* fallback = nullptr;
    const auto width = [](const LinkedFile* link) {
        const DeclaredSizes sizes = ParseSizes(link->link.sizes);
        // Only the first token counts, and "any" or a bad one gives none.
        return sizes.sizes.empty() || sizes.any || sizes.invalid ? -1 : sizes.sizes.front().first;
    };
    for (const LinkedFile* link : links) {
        const FileKind kind = KindOf(*link);
        // The kind of the previous choice is taken before this link may replace it.
        const FileKind preferredKind = preferred ? KindOf(*preferred) : FileKind::Other;
        // An SVG; else one of the tab's width, unless an SVG came before; else an .ico over an .ico.
        if (kind == FileKind::Svg || (width(link) == kPreferred && preferredKind != FileKind::Svg) ||
            (kind == FileKind::Ico && (!preferred || preferredKind == FileKind::Ico)))
            preferred = link;
        // Width -1 never reaches 16, so only links with a usable first size take part; with <= the
        // later of two equal widths wins.
        if (width(link) >= kPreferred && (!bestSized || width(bestSized) >= width(link)))
            bestSized = link;
        // Width -1 is below 96 too, so a link without sizes can become the fallback.
        if (width(link) < kLarge)
            fallback = link;
    }
    const LinkedFile* chosen = preferred ? preferred : bestSized ? bestSized : fallback;
    return chosen ? chosen->file : nullptr;
}

const SiteFile* SafariTouchIcon(const Site& site)
{
    std::vector<const LinkedFile*> links = site.linksWith("apple-touch-icon");
    // Precomposed links come after all plain apple-touch-icon links, so on equal terms they win
    // the "last" cases below.
    for (const LinkedFile* link : site.linksWith("apple-touch-icon-precomposed"))
        links.push_back(link);
    const LinkedFile* chosen = nullptr;
    for (const LinkedFile* link : links) {
        if (!link->url)
            continue;
        const DeclaredSizes sizes = ParseSizes(link->link.sizes);
        const bool forIphone = std::any_of(sizes.sizes.begin(), sizes.sizes.end(),
                                           [](const auto& size) { return size.first == 180 && size.second == 180; });
        // Only the first declared size of the current choice is checked, and only its width.
        const bool chosenForIphone = chosen && !ParseSizes(chosen->link.sizes).sizes.empty() &&
                                     ParseSizes(chosen->link.sizes).sizes.front().first == 180;
        // The first link is taken; any link listing 180x180 replaces it; a link without sizes
        // replaces it unless the current choice is declared 180 wide.
        if (!chosen || forIphone || (!chosenForIphone && sizes.sizes.empty()))
            chosen = link;
    }
    if (chosen)
        return chosen->file;
    for (const char* name : {"/apple-touch-icon.png", "/apple-touch-icon-precomposed.png"})
        if (site.rootFile(name).found())
            return &site.rootFile(name);
    return nullptr;
}

const SiteFile* AndroidInstallIcon(const Site& site)
{
    if (!site.manifest())
        return nullptr;
    const ManifestIcon* chosen = nullptr;
    const auto purpose = [](const ManifestIcon& icon, std::string_view wanted) {
        // An icon with no purposes counts only as "any", never as "maskable".
        return icon.purposes.empty() ? wanted == "any"
                                     : std::find(icon.purposes.begin(), icon.purposes.end(), wanted) != icon.purposes.end();
    };
    // The first loading square maskable icon wins outright, whatever its size.
    for (const ManifestIcon& icon : site.manifest()->icons)
        if (Usable(icon.file) && purpose(icon, "maskable") && icon.file->icon->square())
            return icon.file;
    for (const ManifestIcon& icon : site.manifest()->icons) {
        if (!Usable(icon.file) || !purpose(icon, "any") || !icon.file->icon->square())
            continue;
        const int edge = icon.file->icon->width;
        const int best = chosen ? chosen->file->icon->width : 0;
        // Worked example with widths 96, 512, 192: 96 is taken first; 512 replaces it because it
        // reaches 192 and 96 does not; 192 replaces 512 because it reaches 192 and is smaller.
        // Result: 192. With only 48 and 96, the larger, 96, wins.
        if (!chosen || (edge >= 192 && (best < 192 || edge < best)) || (best < 192 && edge > best))
            chosen = &icon;
    }
    return chosen ? chosen->file : nullptr;
}

const SiteFile* GoogleSearchIcon(const Site& site)
{
    const auto takes = [](const SiteFile* file) {
        if (!Usable(file))
            return false;
        const IconFile& icon = *file->icon;
        if (icon.kind == FileKind::Ico)
            return std::any_of(icon.images.begin(), icon.images.end(), [](const IcoImageInfo& image) {
                // One error-free square image whose width is a multiple of 48 is enough for an
                // .ico.
                return image.error.empty() && image.width == image.height && image.width % 48 == 0;
            });
        return icon.kind == FileKind::Svg || (icon.square() && icon.width % 48 == 0);
    };
    // Links are taken in declared order, with no check for a URL; Usable rejects a link without a
    // file.
    for (const LinkedFile* link : site.linksWith("icon"))
        if (takes(link->file))
            return link->file;
    const SiteFile& root = site.rootFile("/favicon.ico");
    return takes(&root) ? &root : nullptr;
}

std::vector<BrowserPick> BrowserPicks(const Site& site)
{
    const auto pick = [&](const char* browser, const SiteFile* file, const char* rule) {
        // A missing pick gets an empty name, and its reason is the rule alone.
        return BrowserPick{browser, file ? site.shown(*file) : "", Why(site, file, rule)};
    };
    return {
        pick("Chromium", ChromiumTabIcon(site), "tab: the best-scored rel=\"icon\" for 16 and 32 pixels that loads"),
        pick("Firefox", FirefoxTabIcon(site), "tab: an SVG first, then a 16x16, then an .ico"),
        pick("Safari on iOS", SafariTouchIcon(site), "home screen: the apple-touch-icon for 180x180"),
        pick("Android install", AndroidInstallIcon(site), "launcher: the manifest's maskable icon, else its 192 x 192"),
        pick("Google Search", GoogleSearchIcon(site), "result: the first square icon of a multiple of 48 pixels"),
    };
}

} // namespace bqw::check
