// The installed web app: the manifest, its icons, and whether Chromium would
// install the site, by the rules it reports through its installability errors.
#include "check/Checks.h"

#include "check/CssColour.h"
#include "check/Declared.h"
#include "check/SafeZone.h"

#include <algorithm>
#include <cmath>

namespace bqw::check {
namespace {

// These display values serve both to flag an unknown display and to decide whether the app opens
// outside a tab.
constexpr const char* kDisplayModes[] = {"fullscreen", "standalone", "minimal-ui", "browser"};
// An icon purpose outside this list is reported as an error.
constexpr const char* kPurposes[] = {"any", "maskable", "monochrome"};
// Chromium installs with an icon of purpose "any" at least this large.
constexpr int kInstallIconEdge = 144;
// A short_name longer than this many bytes draws a warning.
constexpr std::size_t kShortNameLength = 12; // what a home screen shows uncut

// Works on the const char* arrays above and on vectors of strings alike, comparing each element
// with value as text.
bool Contains(const auto& list, std::string_view value)
{
    return std::find(std::begin(list), std::end(list), value) != std::end(list);
}

// An icon that lists no purposes counts as purpose "any" and nothing else.
bool HasPurpose(const ManifestIcon& icon, std::string_view purpose)
{
    return icon.purposes.empty() ? purpose == "any" : Contains(icon.purposes, purpose);
}

// Returns the decoded icon, or null when the manifest names no file, the file was not found, or it
// did not decode.
const IconFile* Decoded(const ManifestIcon& icon)
{
    return icon.file && icon.file->found() && icon.file->icon && icon.file->icon->decodes() ? &*icon.file->icon : nullptr;
}

// Loopback hosts count as secure without https; this is asked only when the page came over HTTP.
bool IsSecure(const Url& url)
{
    return url.scheme == "https" || url.host == "localhost" || url.host == "127.0.0.1" || url.host == "[::1]";
}

void CheckMaskable(const Site& site, const ManifestIcon& icon, const IconFile& file, Report& report)
{
    const std::string shown = site.shown(*icon.url);
    // An SVG is measured as drawn at 512 pixels, a raster icon at its own pixels.
    const SafeZone zone = MeasureSafeZone(file.svg ? file.at(512) : file.pixels);
    // Transparency and overflow are reported separately, and the Ok line needs both an opaque
    // picture and nothing outside the circle. A share of 0.034 outside reads as "3 %".
    if (!zone.opaque)
        report.add(Platform::WebApp, Level::Warning, shown,
                   "is maskable but has transparent pixels, which Android fills with a colour of its own",
                   "put the picture on an opaque background");
    if (zone.outside)
        report.add(Platform::WebApp, Level::Error, shown,
                   "is maskable, but " + std::to_string(int(std::lround(zone.outsideShare() * 100))) +
                       " % of its picture lies outside the safe circle (radius 40 %), which masks cut",
                   "shrink the picture until it fits inside the circle");
    else if (zone.opaque)
        report.add(Platform::WebApp, Level::Ok, shown, "maskable: its picture lies inside the safe circle");
}

// Reports each icon and returns the one installability fault icons can cause; a missing 192, 512
// or maskable icon is only a warning. The flags collect over all icons, so any single icon can
// satisfy each one.
std::vector<std::string> IconFaults(const Site& site, const Manifest& manifest, Report& report)
{
    std::vector<std::string> installability;
    bool any192 = false;
    bool any512 = false;
    bool installIcon = false;
    bool maskable = false;
    for (const ManifestIcon& icon : manifest.icons) {
        // Unknown purposes are reported even for an icon that then fails CheckFile.
        for (const std::string& purpose : icon.purposes)
            if (!Contains(kPurposes, purpose))
                report.add(Platform::WebApp, Level::Error, icon.url ? site.shown(*icon.url) : icon.src,
                           "has the purpose \"" + purpose + "\", which browsers do not know, and may skip the icon",
                           "use \"any\", \"maskable\" or \"monochrome\"");
        if (!CheckFile(site, Platform::WebApp, icon.file, icon.url, icon.type, icon.sizes, report))
            continue;
        // These dereferences rely on CheckFile returning true only for an icon that has an address
        // and whose file decodes.
        const IconFile& file = *Decoded(icon);
        const std::string shown = site.shown(*icon.url);
        if (HasPurpose(icon, "any")) {
            // Declared sizes count for an SVG, which is drawn at any.
            const DeclaredSizes sizes = ParseSizes(icon.sizes);
            // An SVG counts for an edge when its sizes say "any" or list edge x edge. A raster
            // icon counts only by its real pixels, so a PNG declared 192x192 but measuring 180 x
            // 180 does not count.
            const auto declares = [&](int edge) {
                return file.kind == FileKind::Svg
                           ? sizes.any || std::any_of(sizes.sizes.begin(), sizes.sizes.end(),
                                                      [&](const auto& s) { return s.first == edge && s.second == edge; })
                           : file.width == edge && file.height == edge;
            };
            any192 = any192 || declares(192);
            any512 = any512 || declares(512);
            // The install icon must be square, at least 144 pixels wide or an SVG, and not an ICO.
            installIcon = installIcon || (file.square() && (file.width >= kInstallIconEdge || file.kind == FileKind::Svg) &&
                                          file.kind != FileKind::Ico);
            report.add(Platform::WebApp, Level::Ok, shown, std::string(MimeType(file.kind)) + ", " +
                                                               SizeText(file.width, file.height) + ", purpose any");
        }
        if (HasPurpose(icon, "maskable")) {
            maskable = true;
            CheckMaskable(site, icon, file, report);
        }
    }
    if (!any192)
        report.add(Platform::WebApp, Level::Warning, site.shown(manifest.url), "has no 192 x 192 icon of purpose \"any\"",
                   "add one: Android's home screen takes it");
    if (!any512)
        report.add(Platform::WebApp, Level::Warning, site.shown(manifest.url), "has no 512 x 512 icon of purpose \"any\"",
                   "add one: the splash screen and app stores take it");
    if (!maskable)
        report.add(Platform::WebApp, Level::Warning, site.shown(manifest.url),
                   "has no maskable icon: Android shows the icon small on a white disc",
                   "add a 512 x 512 icon with \"purpose\": \"maskable\", its picture inside the middle circle");
    // skippedIcons counts the icons the manifest names beyond those that were checked.
    if (manifest.skippedIcons)
        report.add(Platform::WebApp, Level::Warning, site.shown(manifest.url),
                   "names " + std::to_string(manifest.skippedIcons) + " more icons than were checked", "name a handful");
    if (!installIcon)
        installability.emplace_back("no square icon of purpose \"any\" of 144 x 144 or more");
    return installability;
}

// A missing colour is a warning and an unparsable one an error; a valid colour adds no line.
void CheckColour(const Site& site, const Manifest& manifest, const char* member, const std::optional<std::string>& value,
                 Report& report)
{
    if (!value)
        report.add(Platform::WebApp, Level::Warning, site.shown(manifest.url), std::string("has no ") + member,
                   std::string("add \"") + member + "\": \"#rrggbb\"");
    else if (!IsCssColour(*value))
        report.add(Platform::WebApp, Level::Error, site.shown(manifest.url),
                   std::string("has ") + member + " \"" + *value + "\", which is not a CSS colour", "write it as #rrggbb");
}

// The start_url and scope as browsers resolve them; installability's faults.
std::vector<std::string> CheckAddresses(const Site& site, const Manifest& manifest, Report& report)
{
    const std::string shown = site.shown(manifest.url);
    // Without start_url, the scope and id are not looked at and the one fault is returned at once.
    if (!manifest.startUrl) {
        report.add(Platform::WebApp, Level::Error, shown, "has no start_url: Chromium finds it not valid and will not install",
                   "add \"start_url\": \"/\"");
        return {"no start_url"};
    }
    // Relative values resolve against the manifest's address, not the page's, and the result's
    // origin must then match the page's.
    const auto start = Resolve(manifest.url, *manifest.startUrl);
    if (!start || start->origin != site.page().origin) {
        report.add(Platform::WebApp, Level::Error, shown,
                   "has start_url \"" + *manifest.startUrl + "\", which is not on the page's site", "make it a path such as \"/\"");
        return {"start_url on another site"};
    }
    // When there is no scope, the scope is the start URL's folder as Folder gives it.
    const auto scope = manifest.scope ? Resolve(manifest.url, *manifest.scope) : std::nullopt;
    const std::string scopeText = scope ? scope->text : Folder(*start);
    // A scope on another site is an error in the report but is not among the installability faults
    // returned.
    if (manifest.scope && (!scope || scope->origin != site.page().origin))
        report.add(Platform::WebApp, Level::Error, shown, "has scope \"" + *manifest.scope + "\", which is not on the page's site",
                   "make it a path such as \"/\"");
    else if (start->text.rfind(scopeText, 0) != 0)
        report.add(Platform::WebApp, Level::Error, shown,
                   "has start_url \"" + *manifest.startUrl + "\" outside its scope \"" + Shown(*ParseUrl(scopeText), site.page()) + "\"",
                   "put start_url inside the scope, or widen the scope");
    else
        report.add(Platform::WebApp, Level::Ok, shown, "start_url " + site.shown(*start) + " lies inside its scope");
    // A missing id warns whatever the scope check found; once start_url is valid the function
    // returns no fault.
    if (!manifest.id)
        report.add(Platform::WebApp, Level::Warning, shown,
                   "has no id: browsers take start_url for the app's identity, so moving it makes another app",
                   "add \"id\": \"/\"");
    return {};
}

} // namespace

void CheckWebApp(const Site& site, Report& report)
{
    // Only the second link is named, however many more follow it.
    const auto links = site.linksWith("manifest");
    if (links.size() > 1)
        report.add(Platform::WebApp, Level::Warning, site.shown(*links[1]->url),
                   "is a second manifest link; browsers read the first alone", "link one manifest");
    std::vector<std::string> installability;
    // Theme colours from the page's meta tags are checked before the manifest, so they appear even
    // when the manifest is missing.
    for (const std::string& colour : site.head().themeColours)
        if (!IsCssColour(colour))
            report.add(Platform::WebApp, Level::Error, "",
                       "<meta name=\"theme-color\"> has \"" + colour + "\", which is not a CSS colour", "write it as #rrggbb");
    // Without a manifest, the installability verdict is written directly and nothing else about
    // the web app is checked.
    if (!site.manifest()) {
        report.add(Platform::WebApp, Level::Error, "", "the page links no manifest: the site cannot be installed as an app",
                   "add <link rel=\"manifest\" href=\"/manifest.webmanifest\"> and the manifest");
        report.add(Platform::WebApp, Level::Error, "", "Chromium would not install the site: no manifest");
        return;
    }
    const Manifest& manifest = *site.manifest();
    const std::string shown = site.shown(manifest.url);
    // A manifest file that was not found reports the fetch's own error and stops, with no
    // installability line.
    if (!manifest.file->found()) {
        report.add(Platform::WebApp, Level::Error, shown, manifest.file->fetched.error, "put the manifest there");
        return;
    }
    // The served type is only known over HTTP, so a local check skips it.
    if (site.overHttp()) {
        const std::string type = ServedType(manifest.file->fetched);
        if (type != "application/manifest+json" && type != "application/json")
            report.add(Platform::WebApp, Level::Warning, shown,
                       "is served as \"" + manifest.file->fetched.contentType.value_or("no type") + "\"",
                       "have the server send Content-Type: application/manifest+json");
    }
    // Unreadable JSON ends the checks, since every member below comes from the parsed manifest.
    if (!manifest.parseError.empty()) {
        report.add(Platform::WebApp, Level::Error, shown, manifest.parseError, "correct its JSON");
        report.add(Platform::WebApp, Level::Error, "", "Chromium would not install the site: its manifest cannot be read");
        return;
    }
    report.add(Platform::WebApp, Level::Ok, shown, "found, valid JSON");
    // Each member of the wrong JSON type is reported, and the icons list gets its own advice.
    for (const std::string& member : manifest.wrongTypes)
        report.add(Platform::WebApp, Level::Error, shown, "has a \"" + member + "\" of the wrong JSON type, which browsers ignore",
                   member == "icons" ? "make it a list of objects" : "make it a string");

    // A name counts only if it is non-empty. Either name or short_name is enough for installation,
    // and a lone short_name draws a warning.
    const bool named = (manifest.name && !manifest.name->empty()) || (manifest.shortName && !manifest.shortName->empty());
    if (!named) {
        report.add(Platform::WebApp, Level::Error, shown, "has neither name nor short_name", "add \"name\" and \"short_name\"");
        installability.emplace_back("no name");
    } else if (!manifest.name || manifest.name->empty()) {
        report.add(Platform::WebApp, Level::Warning, shown, "has no name: install prompts show the short name",
                   "add \"name\"");
    }
    if (!manifest.shortName || manifest.shortName->empty())
        report.add(Platform::WebApp, Level::Warning, shown, "has no short_name: home screens cut the name",
                   "add a \"short_name\" of at most 12 characters");
    else if (manifest.shortName->size() > kShortNameLength)
        report.add(Platform::WebApp, Level::Warning, shown,
                   "has a short_name of more than 12 characters (\"" + *manifest.shortName + "\"), which home screens cut",
                   "shorten it");
    // The Ok line shows name when present and falls back to short_name.
    if (named && manifest.shortName && !manifest.shortName->empty())
        report.add(Platform::WebApp, Level::Ok, shown,
                   "named \"" + manifest.name.value_or(*manifest.shortName) + "\", short \"" + *manifest.shortName + "\"");

    for (const std::string& fault : CheckAddresses(site, manifest, report))
        installability.push_back(fault);

    // An absent display is taken as "browser", so a manifest without one is judged to open in a
    // tab.
    const std::string display = manifest.display.value_or("browser");
    if (manifest.display && !Contains(kDisplayModes, *manifest.display))
        report.add(Platform::WebApp, Level::Error, shown, "has display \"" + *manifest.display + "\", which is none of "
                                                          "fullscreen, standalone, minimal-ui and browser",
                   "use \"standalone\"");
    // The app opens outside a tab if display is a known mode other than browser, or if
    // display_override holds any entry other than "browser", known or not. For example, display
    // "browser" with display_override ["standalone"] passes.
    const bool appDisplay = (display != "browser" && Contains(kDisplayModes, display)) ||
                            std::any_of(manifest.displayOverride.begin(), manifest.displayOverride.end(),
                                        [](const std::string& mode) { return mode != "browser"; });
    if (!appDisplay) {
        report.add(Platform::WebApp, Level::Error, shown,
                   manifest.display ? "has display \"browser\": it opens in a tab, not as an app"
                                    : "has no display: it opens in a tab, not as an app",
                   "add \"display\": \"standalone\"");
        installability.emplace_back("display is not standalone, fullscreen or minimal-ui");
    }
    CheckColour(site, manifest, "theme_color", manifest.themeColour, report);
    CheckColour(site, manifest, "background_color", manifest.backgroundColour, report);

    // An empty icon list is one fault; otherwise IconFaults adds its own.
    if (manifest.icons.empty()) {
        report.add(Platform::WebApp, Level::Error, shown, "names no icons", "add icons of 192 x 192 and 512 x 512");
        installability.emplace_back("no icons");
    } else {
        for (const std::string& fault : IconFaults(site, manifest, report))
            installability.push_back(fault);
    }
    // The https test runs only when the page came over HTTP, so a folder's file: page is not
    // judged.
    if (site.overHttp() && !IsSecure(site.page()))
        installability.emplace_back("the page is not served over https");

    // All the faults end up in one line, joined by "; ".
    if (installability.empty()) {
        report.add(Platform::WebApp, Level::Ok, "", "Chromium can install the site as an app");
    } else {
        std::string reasons;
        for (const std::string& reason : installability)
            reasons += (reasons.empty() ? "" : "; ") + reason;
        report.add(Platform::WebApp, Level::Error, "", "Chromium would not install the site: " + reasons);
    }
}

} // namespace bqw::check
