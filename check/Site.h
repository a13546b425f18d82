// A site as the checks see it: the page, its favicon links resolved, every
// file they and the manifest name fetched once and read, and the files that
// browsers and crawlers look for by themselves (/favicon.ico,
// /apple-touch-icon.png, /robots.txt). Everything is fetched when the site is
// made, so that the checks are plain reads of it.
#pragma once

#include "check/CheckLimits.h"
#include "check/Fetch.h"
#include "check/HeadReader.h"
#include "check/IconFile.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace bqw::check {

struct SiteFile {
    Fetched fetched;
    std::optional<IconFile> icon; // when its bytes came and it was read as one
    bool found() const { return fetched.found; }
};

struct LinkedFile {
    HeadLink link;
    std::optional<Url> url; // none: the href is no address
    const SiteFile* file = nullptr;
};

struct ManifestIcon {
    std::string src;
    std::optional<std::string> sizes;
    std::optional<std::string> type;
    std::vector<std::string> purposes; // as written, lower case; empty: "any"
    std::optional<Url> url;
    const SiteFile* file = nullptr;
};

// The members a check reads; a member of the wrong JSON type is listed in
// wrongTypes and left out.
struct Manifest {
    Url url;
    const SiteFile* file = nullptr;
    std::string parseError; // empty: valid JSON, an object
    std::optional<std::string> name, shortName, startUrl, scope, id, display, themeColour, backgroundColour;
    std::vector<std::string> displayOverride;
    std::vector<ManifestIcon> icons;
    std::size_t skippedIcons = 0;
    std::vector<std::string> wrongTypes;
};

class Site {
public:
    // Throws ECheck when the page itself cannot be fetched or read.
    Site(Fetcher& fetcher, const CheckLimits& limits);
    Site(const Site&) = delete;
    Site& operator=(const Site&) = delete;

    const Url& page() const { return page_; }
    const PageHead& head() const { return head_; }
    bool overHttp() const { return page_.scheme != "file"; }
    const std::vector<LinkedFile>& links() const { return links_; }
    const std::optional<Manifest>& manifest() const { return manifest_; }
    // A file at the root that browsers or crawlers ask for by themselves.
    const SiteFile& rootFile(const std::string& name) const;
    // How the reports name an address.
    std::string shown(const Url& url) const { return Shown(url, page_); }
    std::string shown(const SiteFile& file) const { return shown(file.fetched.url); }

    std::vector<const LinkedFile*> linksWith(std::string_view rel) const;

private:
    const SiteFile& fetch(const Url& url, bool asIcon);
    void readManifest(const Url& url);

    Fetcher& fetcher_;
    CheckLimits limits_;
    Url page_;
    PageHead head_;
    std::vector<LinkedFile> links_;
    std::optional<Manifest> manifest_;
    std::map<std::string, SiteFile> files_; // by address; nodes stay where they are
    std::map<std::string, const SiteFile*> rootFiles_;
};

} // namespace bqw::check
