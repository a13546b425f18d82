// Desktop browsers' tab icons.
#include "check/Checks.h"

#include "check/Declared.h"

#include <algorithm>
#include <set>

namespace bqw::check {
namespace {

// The square edges the .ico is expected to hold.
constexpr int kIcoSizes[] = {16, 32, 48};

// Null unless the link resolved, was fetched and decodes, so the later checks pass over files
// CheckFile has already reported.
const IconFile* Icon(const LinkedFile& link)
{
    return link.file && link.file->found() && link.file->icon && link.file->icon->decodes() ? &*link.file->icon : nullptr;
}

// Counts as declared by rel "shortcut" or by a type that maps to the .ico kind; a link with
// neither is Other.
bool DeclaredIco(const LinkedFile& link)
{
    if (link.link.has("shortcut"))
        return true;
    const FileKind kind = link.link.type ? KindOfType(*link.link.type) : FileKind::Other;
    return kind == FileKind::Ico;
}

// The three expected sizes are listed as missing first; each image then reports only its first
// fault, in order: decode error, zero alpha, PNG below 256. The Ok line comes only when nothing is
// missing and no image has a fault.
void CheckIcoImages(const std::string& shown, const IconFile& ico, Report& report)
{
    std::string missing;
    for (const int edge : kIcoSizes)
        if (std::none_of(ico.images.begin(), ico.images.end(),
                         [&](const IcoImageInfo& image) { return image.width == edge && image.height == edge; }))
            missing += (missing.empty() ? "" : ", ") + SizeText(edge, edge);
    bool faults = false;
    for (const IcoImageInfo& image : ico.images) {
        const std::string which = "its " + SizeText(image.width, image.height) + " image";
        if (!image.error.empty()) {
            report.add(Platform::Desktop, Level::Error, shown, which + " does not decode: " + image.error,
                       "make the icon again");
            faults = true;
        } else if (image.alphaAllZero) {
            report.add(Platform::Desktop, Level::Warning, shown,
                       which + " has 32 bits but an alpha of 0 everywhere, so readers fall back to its mask",
                       "store real alpha values in 32-bit images");
            faults = true;
        } else if (image.png && image.width < 256) {
            report.add(Platform::Desktop, Level::Warning, shown,
                       which + " is stored as PNG, which Windows XP and older icon readers refuse below 256 x 256",
                       "store the images below 256 x 256 as bitmaps");
            faults = true;
        }
    }
    if (!missing.empty())
        report.add(Platform::Desktop, Level::Warning, shown, "has no " + missing + " image",
                   "put 16 x 16, 32 x 32 and 48 x 48 images into it");
    else if (!faults)
        report.add(Platform::Desktop, Level::Ok, shown, "holds 16 x 16, 32 x 32 and 48 x 48 images, all decodable");
}

} // namespace

void CheckDesktop(const Site& site, Report& report)
{
    // Icon links in document order; CheckFile reports each one, and an Ok line follows only for
    // those usable as declared.
    const auto icons = site.linksWith("icon");
    for (const LinkedFile* link : icons) {
        if (CheckFile(site, Platform::Desktop, link->file, link->url, link->link.type, link->link.sizes, report)) {
            const IconFile& icon = *link->file->icon;
            report.add(Platform::Desktop, Level::Ok, site.shown(*link->url),
                       std::string(MimeType(icon.kind)) + ", " + SizeText(icon.width, icon.height));
        }
    }
    // Counts links with an icon-type rel that the head reader dropped after maxIcons, so the
    // message compares them with the number kept.
    if (site.head().skippedLinks)
        report.add(Platform::Desktop, Level::Warning, "",
                   "the page links " + std::to_string(site.head().skippedLinks) + " more icons than the " +
                       std::to_string(icons.size()) + " checked",
                   "link a handful of icons");

    // The SVG icon.
    const LinkedFile* svg = nullptr;
    // The first decodable SVG in link order; later ones are not checked for shape.
    for (const LinkedFile* link : icons)
        if (const IconFile* icon = Icon(*link); icon && icon->kind == FileKind::Svg && !svg)
            svg = link;
    if (svg && !Icon(*svg)->square())
        report.add(Platform::Desktop, Level::Warning, site.shown(*svg->url),
                   "is " + SizeText(Icon(*svg)->width, Icon(*svg)->height) + ", not square: tabs squeeze it or pad it",
                   "give the drawing a square viewBox");

    // The .ico: linked, or at /favicon.ico where browsers look for it.
    const LinkedFile* ico = nullptr;
    // The first decodable .ico in link order.
    for (const LinkedFile* link : icons)
        if (const IconFile* icon = Icon(*link); icon && icon->kind == FileKind::Ico && !ico)
            ico = link;
    // Fetched whether or not a link names it, since browsers may ask for it unasked.
    const SiteFile& rootIco = site.rootFile("/favicon.ico");
    const bool rootIcoUsable = rootIco.found() && rootIco.icon && rootIco.icon->decodes() && rootIco.icon->kind == FileKind::Ico;
    // Three cases: a linked .ico is checked; otherwise an unlinked but decodable /favicon.ico
    // warns and is checked; otherwise no .ico is an error with no icon links at all, and a warning
    // beside other icons.
    if (ico) {
        if (!DeclaredIco(*ico))
            report.add(Platform::Desktop, Level::Warning, site.shown(*ico->url),
                       "is linked without type=\"image/x-icon\" or rel=\"shortcut icon\", which some checkers and "
                       "crawlers need to count it as the site's .ico",
                       "add type=\"image/x-icon\" to its <link>");
        CheckIcoImages(site.shown(*ico->url), *Icon(*ico), report);
    } else if (rootIcoUsable) {
        report.add(Platform::Desktop, Level::Warning, site.shown(rootIco),
                   "is found, but no <link> names it: browsers ask for it only when no other icon is linked",
                   "add <link rel=\"icon\" href=\"/favicon.ico\" sizes=\"32x32\" type=\"image/x-icon\">");
        CheckIcoImages(site.shown(rootIco), *rootIco.icon, report);
    } else {
        report.add(Platform::Desktop, icons.empty() ? Level::Error : Level::Warning, site.shown(rootIco),
                   rootIco.found() ? "is not an icon file" : "no .ico: older browsers, feed readers and crawlers find no icon",
                   "put a favicon.ico of 16, 32 and 48 pixels at the root and link it");
    }
    // Can fire together with the error above: both hold when nothing is linked and the root file
    // is missing or not an .ico.
    if (icons.empty() && !rootIcoUsable)
        report.add(Platform::Desktop, Level::Error, "", "the page links no icon: tabs show a blank page",
                   "add <link rel=\"icon\" ...> lines to the head");

    // sizes="any" on the .ico beside an SVG: Chromium scores both alike and takes the first, the .ico.
    if (ico && svg && ParseSizes(ico->link.sizes).any)
        report.add(Platform::Desktop, Level::Error, site.shown(*ico->url),
                   "is declared sizes=\"any\" beside an SVG icon, so Chromium takes the .ico for its tabs",
                   "declare the .ico as sizes=\"32x32\" (or leave sizes out of the SVG's line only)");

    // A 96 x 96 PNG.
    const bool png96 = std::any_of(icons.begin(), icons.end(), [](const LinkedFile* link) {
        const IconFile* icon = Icon(*link);
        return icon && icon->kind == FileKind::Png && icon->width == 96 && icon->height == 96;
    });
    if (!png96)
        report.add(Platform::Desktop, Level::Warning, "",
                   "no 96 x 96 PNG icon: Google Search and widely used checkers look for one",
                   "add favicon-96x96.png with <link rel=\"icon\" type=\"image/png\" sizes=\"96x96\" href=\"/favicon-96x96.png\">");

    // Duplicates and conflicts.
    std::set<std::string> seen;
    // Keyed by the sizes, type and media strings as written, with "|" between them, so "32x32" and
    // "32X32" count as different.
    std::set<std::string> declarations;
    for (const LinkedFile* link : icons) {
        if (!link->url)
            continue;
        // A repeated address is reported once per repeat and skips the conflict test, so one file
        // is not reported twice.
        if (!seen.insert(link->url->text).second) {
            report.add(Platform::Desktop, Level::Warning, site.shown(*link->url), "is linked twice", "remove one of its <link>s");
            continue;
        }
        const std::string declaration = link->link.sizes.value_or("") + "|" + link->link.type.value_or("") + "|" +
                                        link->link.media.value_or("");
        const IconFile* icon = Icon(*link);
        // A second link with the same key warns only when it decodes and declares sizes or type;
        // bare rel="icon" links share an empty key without a warning.
        if (!declarations.insert(declaration).second && icon && (link->link.sizes || link->link.type))
            report.add(Platform::Desktop, Level::Warning, site.shown(*link->url),
                       "is declared with the same sizes, type and media as another icon, so browsers take one of "
                       "them by order alone",
                       "keep one icon per size and type");
    }
}

} // namespace bqw::check
