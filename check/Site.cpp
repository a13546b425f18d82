// Fetching and reading the site once, in the order a browser meets it.
#include "check/Site.h"

#include "check/CheckError.h"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>

namespace bqw::check {
namespace {

// The files that browsers and crawlers ask the root for without a link.
constexpr const char* kRootFiles[] = {"/favicon.ico", "/apple-touch-icon.png", "/apple-touch-icon-precomposed.png",
                                      "/robots.txt"};

// An absent member gives none silently. A present member of another JSON type also gives none, but
// its name is added to wrongTypes so that a check can report it.
std::optional<std::string> StringMember(const nlohmann::json& object, const char* name, Manifest& manifest)
{
    const auto it = object.find(name);
    if (it == object.end())
        return std::nullopt;
    if (!it->is_string()) {
        manifest.wrongTypes.emplace_back(name);
        return std::nullopt;
    }
    return it->get<std::string>();
}

std::vector<std::string> Words(const std::string& text)
{
    std::vector<std::string> words;
    std::string word;
    // The appended space flushes the last word, and runs of whitespace give no empty words:
    // "Maskable  any" becomes "maskable" and "any".
    for (const char c : text + " ") {
        if (std::isspace(static_cast<unsigned char>(c))) {
            if (!word.empty())
                words.push_back(std::move(word));
            word.clear();
        } else {
            word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    return words;
}

} // namespace

Site::Site(Fetcher& fetcher, const CheckLimits& limits) : fetcher_(fetcher), limits_(limits), page_(fetcher.pageUrl())
{
    // The page is fetched as a plain file, not read as an icon. Failure throws, so no Site ever
    // exists without its page.
    const Fetched& page = fetch(page_, false).fetched;
    if (!page.found)
        throw ECheck("the page " + Shown(page_, page_) + " " + page.error);
    // From here on page_ is the address the fetch reports rather than the one asked for, and the
    // links and root files resolve against it.
    page_ = page.url;
    head_ = ReadHead(std::string_view(reinterpret_cast<const char*>(page.body.data()), page.body.size()), limits_);

    // A base href that fails to resolve falls back to the page itself.
    const Url base = head_.baseHref ? Resolve(page_, *head_.baseHref).value_or(page_) : page_;
    for (const HeadLink& link : head_.links) {
        // An empty href gives no address at all, rather than the page's own address.
        LinkedFile linked{link, link.href.empty() ? std::nullopt : Resolve(base, link.href), nullptr};
        if (linked.url) {
            if (link.has("manifest")) {
                // Only the first manifest link is read. A later link to the same address shares
                // its file, and one to another address is only fetched, never parsed.
                if (!manifest_)
                    readManifest(*linked.url);
                linked.file = manifest_->url == *linked.url ? manifest_->file : &fetch(*linked.url, false);
            } else {
                linked.file = &fetch(*linked.url, true);
            }
        }
        links_.push_back(std::move(linked));
    }
    for (const char* name : kRootFiles)
        if (const auto url = Resolve(page_, name))
            rootFiles_[name] = &fetch(*url, std::string_view(name) != "/robots.txt");
}

const SiteFile& Site::fetch(const Url& url, bool asIcon)
{
    // Files are cached by address text, so a file that is both linked and asked for at the root is
    // fetched only once.
    auto [it, added] = files_.try_emplace(url.text);
    if (added) {
        it->second.fetched = fetcher_.fetch(url);
        if (asIcon && it->second.fetched.found)
            it->second.icon = ReadIconFile(it->second.fetched.body);
    } else if (asIcon && !it->second.icon && it->second.fetched.found) {
        it->second.icon = ReadIconFile(it->second.fetched.body);
    }
    // std::map nodes never move, so the SiteFile pointers kept in links_, manifest_ and rootFiles_
    // stay valid as more files are added.
    return it->second;
}

void Site::readManifest(const Url& url)
{
    // The manifest is emplaced before anything can fail, so the constructor's !manifest_ test
    // stops a second manifest link from reading it again.
    manifest_.emplace();
    Manifest& manifest = *manifest_;
    manifest.url = url;
    manifest.file = &fetch(url, false);
    if (!manifest.file->found())
        return;
    const auto& body = manifest.file->fetched.body;
    // Exceptions are turned off here, so bad JSON gives a discarded value instead of throwing.
    const nlohmann::json json = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    if (json.is_discarded()) {
        manifest.parseError = "is not valid JSON";
        return;
    }
    if (!json.is_object()) {
        manifest.parseError = "is JSON but not an object";
        return;
    }
    manifest.name = StringMember(json, "name", manifest);
    manifest.shortName = StringMember(json, "short_name", manifest);
    manifest.startUrl = StringMember(json, "start_url", manifest);
    manifest.scope = StringMember(json, "scope", manifest);
    manifest.id = StringMember(json, "id", manifest);
    manifest.display = StringMember(json, "display", manifest);
    manifest.themeColour = StringMember(json, "theme_color", manifest);
    manifest.backgroundColour = StringMember(json, "background_color", manifest);
    // A display_override that is not an array is ignored without being listed in wrongTypes, and
    // non-string modes in it are skipped.
    if (const auto it = json.find("display_override"); it != json.end() && it->is_array())
        for (const auto& mode : *it)
            if (mode.is_string())
                manifest.displayOverride.push_back(mode.get<std::string>());
    const auto icons = json.find("icons");
    if (icons == json.end())
        return;
    if (!icons->is_array()) {
        manifest.wrongTypes.emplace_back("icons");
        return;
    }
    // Icons resolve against the manifest's own address.
    for (const auto& entry : *icons) {
        // Entries without a string src are skipped silently and are not counted as skipped.
        if (!entry.is_object() || !entry.contains("src") || !entry["src"].is_string())
            continue;
        // Once maxIcons icons are kept, each further entry that has a src is only counted.
        if (manifest.icons.size() >= limits_.maxIcons) {
            ++manifest.skippedIcons;
            continue;
        }
        ManifestIcon icon;
        icon.src = entry["src"].get<std::string>();
        if (entry.contains("sizes") && entry["sizes"].is_string())
            icon.sizes = entry["sizes"].get<std::string>();
        if (entry.contains("type") && entry["type"].is_string())
            icon.type = entry["type"].get<std::string>();
        if (entry.contains("purpose") && entry["purpose"].is_string())
            icon.purposes = Words(entry["purpose"].get<std::string>());
        // An icon whose src cannot be resolved is still listed, with no url and no file.
        icon.url = Resolve(url, icon.src);
        if (icon.url)
            icon.file = &fetch(*icon.url, true);
        manifest.icons.push_back(std::move(icon));
    }
}

const SiteFile& Site::rootFile(const std::string& name) const
{
    // std::map::at throws std::out_of_range for a name that is not one of kRootFiles, or whose
    // address could not be resolved.
    return *rootFiles_.at(name);
}

std::vector<const LinkedFile*> Site::linksWith(std::string_view rel) const
{
    std::vector<const LinkedFile*> found;
    for (const LinkedFile& link : links_)
        if (link.link.has(rel))
            found.push_back(&link);
    return found;
}

} // namespace bqw::check
