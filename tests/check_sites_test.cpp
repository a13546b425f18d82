// The checker on small sites, each with one fault, from a folder and over
// HTTP from 127.0.0.1: every fault is caught at its level with the right
// file named, and nothing else is found wrong; a correct site of another
// generator's shape passes, and the exit statuses follow.
#include "CheckSites.h"
#include "TestServer.h"

#include <gtest/gtest.h>

#include <functional>

namespace bqw {
namespace {

namespace fs = std::filesystem;
using test::CheckRun;
using test::SiteFiles;

// Only the first occurrence of from is replaced. If from is absent, a nonfatal failure names it
// and the text comes back unchanged, so a fault whose edit no longer matches the good site is
// reported instead of quietly checking an unbroken site.
std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

void EditPage(SiteFiles& site, const std::string& from, const std::string& to)
{
    // Reads the page as the site holds it now, so several edits to one site stack. The std::string
    // copy is built as the argument before site.text stores the new page.
    const auto& bytes = site.files["index.html"];
    site.text("index.html", Replaced(std::string(bytes.begin(), bytes.end()), from, to));
}

void EditManifest(SiteFiles& site, const std::string& from, const std::string& to)
{
    // Starts from GoodManifest every time, not from the site's current manifest, so two manifest
    // edits do not stack and any earlier change to the manifest is lost.
    site.text("manifest.webmanifest", Replaced(test::GoodManifest(), from, to));
}

// One way to break the good site, with the finding the checker must give for it.
struct Fault {
    const char* name;
    // Changes a fresh copy of GoodSite before it is written to disk. The copy is never shared
    // between faults.
    std::function<void(SiteFiles&)> make;
    const char* level; // "warning" or "error"
    const char* file;  // the file it must name ("" for the page as a whole)
    // Files that findings caused by the fault may also name. For example, with icon-512.png
    // erased, the manifest that lists it may be named too.
    std::vector<std::string> alsoNamed = {}; // files its consequences may name too
};

const std::vector<Fault>& Faults()
{
    // Built once on first call and shared by the folder and HTTP tests, so both run the same
    // faults in the same order.
    static const std::vector<Fault> faults{
        {"IcoMissing", [](SiteFiles& s) { s.files.erase("favicon.ico"); }, "error", "/favicon.ico"},
        {"IcoWithout48", [](SiteFiles& s) { s.files["favicon.ico"] = test::MakeIco({{16}, {32}}); }, "warning", "/favicon.ico"},
        {"IcoAlphaAllZero", [](SiteFiles& s) { s.files["favicon.ico"] = test::MakeIco({{16}, {32, false, true}, {48}}); },
         "warning", "/favicon.ico"},
        {"IcoSmallPngImage", [](SiteFiles& s) { s.files["favicon.ico"] = test::MakeIco({{16}, {32, true}, {48}}); },
         "warning", "/favicon.ico"},
        {"IcoDamagedImage", [](SiteFiles& s) { s.files["favicon.ico"] = test::MakeIco({{16}, {32, false, false, true}, {48}}); },
         "error", "/favicon.ico"},
        {"IcoTypeWrong", [](SiteFiles& s) { EditPage(s, "sizes=\"32x32\" type=\"image/x-icon\"", "sizes=\"32x32\" type=\"image/png\""); },
         "error", "/favicon.ico"},
        {"IcoSizesAnyBesideSvg", [](SiteFiles& s) { EditPage(s, "sizes=\"32x32\" type=\"image/x-icon\"", "sizes=\"any\" type=\"image/x-icon\""); },
         "error", "/favicon.ico"},
        {"IcoSizesWrong", [](SiteFiles& s) { EditPage(s, "sizes=\"32x32\" type", "sizes=\"64x64\" type"); }, "error", "/favicon.ico"},
        {"SvgNotSquare", [](SiteFiles& s) { s.text("icon.svg", Replaced(test::kSquareSvg, "width=\"64\"", "width=\"96\"")); },
         "warning", "/icon.svg"},
        {"SvgBroken", [](SiteFiles& s) { s.text("icon.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"><circle"); },
         "error", "/icon.svg"},
        {"SvgLinkedTwice", [](SiteFiles& s) { EditPage(s, "</head>", "<link rel=\"icon\" href=\"/icon.svg\" type=\"image/svg+xml\">\n</head>"); },
         "warning", "/icon.svg"},
        {"PngOfAnotherSize", [](SiteFiles& s) { s.files["favicon-96x96.png"] = test::DiscPng(64); }, "error", "/favicon-96x96.png"},
        {"TouchIconTransparent", [](SiteFiles& s) { s.files["apple-touch-icon.png"] = test::DiscPng(180); }, "error",
         "/apple-touch-icon.png"},
        {"TouchIconSmall", [](SiteFiles& s) { s.files["apple-touch-icon.png"] = test::DiscPng(152, 0.8, 255); }, "warning",
         "/apple-touch-icon.png"},
        {"TouchIconMissing", [](SiteFiles& s) { s.files.erase("apple-touch-icon.png"); }, "error", "/apple-touch-icon.png"},
        {"NoAppTitle", [](SiteFiles& s) { EditPage(s, "<meta name=\"apple-mobile-web-app-title\" content=\"Quill\">", ""); },
         "warning", ""},
        {"ManifestNotJson", [](SiteFiles& s) { s.text("manifest.webmanifest", "{\"name\": \"Quill\","); }, "error",
         "/manifest.webmanifest"},
        {"ManifestMissing", [](SiteFiles& s) { s.files.erase("manifest.webmanifest"); }, "error", "/manifest.webmanifest"},
        {"NoStartUrl", [](SiteFiles& s) { EditManifest(s, "\"start_url\": \"/\", ", ""); }, "error", "/manifest.webmanifest"},
        {"StartUrlOutsideScope", [](SiteFiles& s) { EditManifest(s, "\"scope\": \"/\"", "\"scope\": \"/app/\""); }, "error",
         "/manifest.webmanifest"},
        {"NoId", [](SiteFiles& s) { EditManifest(s, "\"id\": \"/\", ", ""); }, "warning", "/manifest.webmanifest"},
        {"DisplayBrowser", [](SiteFiles& s) { EditManifest(s, "\"standalone\"", "\"browser\""); }, "error", "/manifest.webmanifest"},
        {"ThemeColourInvalid", [](SiteFiles& s) { EditManifest(s, "\"#11aa66\"", "\"#11aa6\""); }, "error", "/manifest.webmanifest"},
        {"ManifestIconOfAnotherSize", [](SiteFiles& s) { s.files["icon-192.png"] = test::DiscPng(128); }, "error", "/icon-192.png",
         {"/manifest.webmanifest"}},
        {"ManifestIconMissing", [](SiteFiles& s) { s.files.erase("icon-512.png"); }, "error", "/icon-512.png",
         {"/manifest.webmanifest"}},
        {"PurposeUnknown", [](SiteFiles& s) { EditManifest(s, "\"purpose\": \"maskable\"", "\"purpose\": \"maskable round\""); },
         "error", "/icon-mask.png"},
        {"MaskOutsideSafeCircle", [](SiteFiles& s) { s.files["icon-mask.png"] = test::DiscPng(512, 0.95, 255); }, "error",
         "/icon-mask.png"},
        {"RobotsKeepImageCrawlerOut",
         [](SiteFiles& s) { s.text("robots.txt", "User-agent: *\nAllow: /\n\nUser-agent: Googlebot-Image\nDisallow: /favicon.ico\n"); },
         "error", "/favicon.ico"},
    };
    return faults;
}

// Every fault at its level naming its file; nothing else but consequences
// that name no file or one of alsoNamed.
void ExpectCaught(const Fault& fault, const CheckRun& run)
{
    // Puts the fault's name on every failure reported below, including those inside the loop.
    SCOPED_TRACE(fault.name);
    // An ASSERT here returns from ExpectCaught only. The caller's loop goes on to the next fault.
    // A non-empty errors text means the check did not run through, so its findings are not judged.
    ASSERT_TRUE(run.errors.empty()) << run.errors;
    bool caught = false;
    for (const test::Finding& finding : run.faults()) {
        // Both level and file must match. A warning on the right file does not satisfy a fault
        // expected as an error.
        caught = caught || (finding.level == fault.level && finding.file == fault.file);
        // A finding with an empty file concerns the page as a whole and is always allowed.
        // NoAppTitle's own finding is one of these, since its file is "".
        const bool allowed = finding.file.empty() || finding.file == fault.file ||
                             std::find(fault.alsoNamed.begin(), fault.alsoNamed.end(), finding.file) != fault.alsoNamed.end();
        EXPECT_TRUE(allowed) << "also found: " << finding.file << ": " << finding.message;
    }
    EXPECT_TRUE(caught) << "not found: a " << fault.level << " on \"" << fault.file << "\"\n" << run.text;
    // With strict unset, a fault expected as a warning must leave the check passing. One expected
    // as an error must fail it.
    EXPECT_EQ(run.status, std::string(fault.level) == "error" ? check::kCheckFailed : check::kCheckPassed);
}

TEST(CheckSites, TheGoodSitePassesFromAFolderAndOverHttp)
{
    test::TempDir dir;
    test::GoodSite().write(dir.path());
    // The same files are checked twice: once from the folder on disk, then as served by the test
    // server.
    const CheckRun local = test::CheckPage((dir / "index.html").string());
    EXPECT_EQ(local.status, 0) << local.errors;
    EXPECT_TRUE(local.faults().empty()) << local.text;
    const test::TestServer server(dir.path());
    const CheckRun served = test::CheckPage(server.origin() + "/index.html");
    EXPECT_EQ(served.status, 0) << served.errors;
    EXPECT_TRUE(served.faults().empty()) << served.text;
    // picks maps each browser to the file the checker expects it to choose.
    EXPECT_EQ(served.picks.at("Chromium"), "/icon.svg");
    EXPECT_EQ(served.picks.at("Firefox"), "/icon.svg");
    EXPECT_EQ(served.picks.at("Safari on iOS"), "/apple-touch-icon.png");
    EXPECT_EQ(served.picks.at("Android install"), "/icon-mask.png");
}

TEST(CheckSites, EachFaultIsCaughtWithItsFileFromAFolder)
{
    // Each fault gets its own folder and fresh site, so no fault's files leak into the next check.
    for (const Fault& fault : Faults()) {
        test::TempDir dir;
        SiteFiles site = test::GoodSite();
        fault.make(site);
        site.write(dir.path());
        ExpectCaught(fault, test::CheckPage((dir / "index.html").string()));
    }
}

TEST(CheckSites, EachFaultIsCaughtWithItsFileOverHttp)
{
    for (const Fault& fault : Faults()) {
        test::TempDir dir;
        SiteFiles site = test::GoodSite();
        fault.make(site);
        site.write(dir.path());
        // A server per fault, serving that fault's folder and stopped at the end of the iteration.
        const test::TestServer server(dir.path());
        ExpectCaught(fault, test::CheckPage(server.origin() + "/index.html"));
    }
}

// Another generator's shape: other names, the .ico as rel="shortcut icon"
// without sizes, the manifest's icons relative to it in a folder of their own.
TEST(CheckSites, ACorrectSiteOfAnotherShapePasses)
{
    test::TempDir dir;
    SiteFiles site;
    site.text("index.html", test::Page(
        "<link rel=\"icon\" type=\"image/png\" href=\"/assets/fav-96.png\" sizes=\"96x96\" />\n"
        "<link rel=\"icon\" type=\"image/svg+xml\" href=\"/assets/logo.svg\" />\n"
        "<link rel=\"shortcut icon\" href=\"/favicon.ico\" />\n"
        "<link rel=\"apple-touch-icon\" sizes=\"180x180\" href=\"/assets/touch.png\" />\n"
        "<meta name=\"apple-mobile-web-app-title\" content=\"Quill\" />\n"
        "<link rel=\"manifest\" href=\"/assets/site.webmanifest\" />\n"));
    // The .ico holds 16, 32 and 48 images and is linked only as "shortcut icon", with no sizes or
    // type.
    site.files["favicon.ico"] = test::MakeIco({{16}, {32}, {48}});
    site.text("assets/logo.svg", test::kSquareSvg);
    site.files["assets/fav-96.png"] = test::DiscPng(96);
    site.files["assets/touch.png"] = test::DiscPng(180, 0.8, 255);
    site.files["assets/app-192.png"] = test::DiscPng(192);
    site.files["assets/app-512.png"] = test::DiscPng(512);
    site.files["assets/app-mask.png"] = test::DiscPng(512, 0.7, 255);
    // The icons' src values resolve against the manifest's address, so "app-192.png" in
    // /assets/site.webmanifest becomes /assets/app-192.png, where it was written.
    site.text("assets/site.webmanifest", R"({"name": "Quill", "short_name": "Quill", "start_url": "/?source=pwa",
      "id": "/", "display": "standalone", "theme_color": "#fff", "background_color": "white",
      "icons": [{"src": "app-192.png", "sizes": "192x192", "type": "image/png", "purpose": "any"},
                {"src": "app-512.png", "sizes": "512x512", "type": "image/png"},
                {"src": "app-mask.png", "sizes": "512x512", "type": "image/png", "purpose": "maskable"}]})");
    site.write(dir.path());
    const CheckRun run = test::CheckPage((dir / "index.html").string());
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_TRUE(run.faults().empty()) << run.text;
    // Of equals (no sizes) Chromium tries the last declared first, and keeps the .ico; Firefox takes the SVG.
    EXPECT_EQ(run.picks.at("Chromium"), "/favicon.ico");
    EXPECT_EQ(run.picks.at("Firefox"), "/assets/logo.svg");
}

// A page in a folder of the site, its absolute addresses under --root; and
// nothing outside the root is read, however the address is written.
TEST(CheckSites, AddressesStayUnderTheRoot)
{
    test::TempDir dir;
    SiteFiles site = test::GoodSite();
    // A copy of the page one folder down. Its absolute hrefs such as /icon.svg must resolve to the
    // site's root, not to blog/.
    site.files["blog/post.html"] = site.files["index.html"];
    site.write(dir / "site");
    // A file next to the site, outside the root. No address written in the page may reach it.
    test::WriteText(dir / "secret.svg", test::kSquareSvg);
    check::CheckOptions options;
    options.page = (dir / "site" / "blog" / "post.html").string();
    // With root set to the site folder, /favicon.ico from blog/post.html resolves to
    // site/favicon.ico.
    options.root = dir / "site";
    EXPECT_TRUE(test::Check(options).faults().empty());

    struct Escape {
        const char* href;
        const char* file;
        const char* says;
    };
    // Three spellings, each expected as an error. "../secret.svg" from a page at the root has its
    // dot segment dropped and stays /secret.svg inside the root, so it is not found.
    // Percent-encoded dots are named as written and refused. outside.svg is inside the root but is
    // a symbolic link to the file outside.
    for (const Escape& escape : {Escape{"../secret.svg", "/secret.svg", "not found"},
                                 Escape{"/%2e%2e/secret.svg", "/%2e%2e/secret.svg", "leads out of the root"},
                                 Escape{"/outside.svg", "/outside.svg", "symbolic link"}}) {
        SCOPED_TRACE(escape.href);
        test::TempDir scratch;
        SiteFiles escaping = test::GoodSite();
        // Only the SVG icon's link changes. The rest of the good site stays as it was.
        EditPage(escaping, "href=\"/icon.svg\"", std::string("href=\"") + escape.href + "\"");
        escaping.write(scratch / "site");
        test::WriteText(scratch / "secret.svg", test::kSquareSvg);
        // Made in every case, even where the href does not use it, so the three sites differ only
        // in the one href.
        fs::create_symlink(scratch / "secret.svg", scratch / "site" / "outside.svg");
        // No root is given, so the root is the page's own folder, scratch/site. secret.svg sits
        // one level above it.
        const CheckRun run = test::CheckPage((scratch / "site" / "index.html").string());
        const auto faults = run.faults();
        // The file, the error level and the message's words must all match in one finding. A
        // finding on the same file for another reason does not count.
        const auto found = std::find_if(faults.begin(), faults.end(), [&](const test::Finding& f) {
            return f.file == escape.file && f.level == "error" && f.message.find(escape.says) != std::string::npos;
        });
        EXPECT_NE(found, faults.end()) << run.text;
    }
}

TEST(CheckSites, TheExitStatusFollowsTheWorstFindingAndStrict)
{
    test::TempDir dir;
    SiteFiles site = test::GoodSite();
    // Dropping the app title gives only a warning, as in NoAppTitle, so without strict the check
    // passes.
    EditPage(site, "<meta name=\"apple-mobile-web-app-title\" content=\"Quill\">", "");
    site.write(dir.path());
    check::CheckOptions options;
    options.page = (dir / "index.html").string();
    EXPECT_EQ(test::Check(options).status, check::kCheckPassed);
    // Strict makes that same warning fail the check.
    options.strict = true;
    EXPECT_EQ(test::Check(options).status, check::kCheckFailed);
    // strict is still set here. A page that does not exist must fail with its name in the errors
    // text.
    options.page = (dir / "missing.html").string();
    const CheckRun missing = test::Check(options);
    EXPECT_EQ(missing.status, check::kCheckFailed);
    EXPECT_NE(missing.errors.find("missing.html"), std::string::npos) << missing.errors;
}

} // namespace
} // namespace bqw
