// Hostile pages, files and servers end a check with a clear message, within
// the limits: pages deeply nested or full of links, icons that claim
// billions of pixels, files larger than the limit, and servers that are
// slow, endless or send the checker round in circles.
#include "CheckSites.h"
#include "TestServer.h"

#include "base/ByteOrder.h"

#include <gtest/gtest.h>
#include <zlib.h>

namespace bqw {
namespace {

using test::CheckRun;

std::string Repeated(const std::string& piece, std::size_t times)
{
    std::string text;
    text.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i)
        text += piece;
    return text;
}

bool Says(const CheckRun& run, const std::string& words)
{
    if (run.errors.find(words) != std::string::npos)
        return true;
    for (const test::Finding& finding : run.findings)
        if (finding.message.find(words) != std::string::npos)
            return true;
    return false;
}

// A PNG whose header claims width x height pixels over a few bytes of data.
test::Bytes ClaimingPng(std::uint32_t width, std::uint32_t height)
{
    test::Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    const auto chunk = [&](const char* type, const test::Bytes& data) {
        test::Bytes body(type, type + 4);
        body.insert(body.end(), data.begin(), data.end());
        for (int shift = 24; shift >= 0; shift -= 8)
            png.push_back(std::uint8_t(data.size() >> shift));
        png.insert(png.end(), body.begin(), body.end());
        const auto crc = static_cast<std::uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size())));
        for (int shift = 24; shift >= 0; shift -= 8)
            png.push_back(std::uint8_t(crc >> shift));
    };
    test::Bytes header;
    for (const std::uint32_t v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8)
            header.push_back(std::uint8_t(v >> shift));
    header.insert(header.end(), {8, 6, 0, 0, 0});
    chunk("IHDR", header);
    chunk("IDAT", {0x78, 0x9c, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
    chunk("IEND", {});
    return png;
}

TEST(CheckHostile, PagesPastTheLimitsAreRefusedWithAMessage)
{
    struct Case {
        const char* name;
        std::string page;
        const char* says;
    };
    const Case cases[] = {
        {"a million links", Repeated("<link rel=icon href=a.png>", 1000000), "larger than 8 MiB"},
        // Nesting that would cost the parser the square of its depth, where it cannot be passed over.
        {"deep nesting in the head", "<head><template>" + Repeated("<div>", 300000), "head has more than 20000 tags"},
        {"links past the count", "<head>" + Repeated("<link rel=icon href=/a.png>", 30000), "head has more than 20000 tags"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        test::WriteText(dir / "index.html", c.page);
        const CheckRun run = test::CheckPage((dir / "index.html").string());
        EXPECT_EQ(run.status, check::kCheckFailed);
        EXPECT_TRUE(Says(run, c.says)) << run.errors;
    }
}

TEST(CheckHostile, PagesWithinTheLimitsAreReadWhateverTheirShape)
{
    struct Case {
        const char* name;
        std::string page;
        const char* says;
    };
    const Case cases[] = {
        // A body of any shape is passed over.
        {"deep nesting in the body", "<html><head></head><body>" + Repeated("<div>", 1000000), "links no icon"},
        {"formatting elements that the parser reopens", Repeated("<b><i><a href=x>", 300000), "links no icon"},
        // Nesting within the count that a recursive walk, or gumbo's own destroy, would run off the stack with.
        {"deep nesting in a template", "<head><template>" + Repeated("<div>", 19000), "links no icon"},
        // Links past those checked are counted, not fetched.
        {"many links", "<head>" + Repeated("<link rel=icon href=/a.png>", 15000), "more icons than the 64 checked"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        test::WriteText(dir / "index.html", c.page);
        const CheckRun run = test::CheckPage((dir / "index.html").string());
        EXPECT_EQ(run.status, check::kCheckFailed) << run.errors;
        EXPECT_TRUE(Says(run, c.says)) << run.text << run.errors;
    }
}

TEST(CheckHostile, BombsInIconsAreRefusedByTheReaders)
{
    test::TempDir dir;
    test::SiteFiles site = test::GoodSite();
    // A PNG claiming 2^31 pixels, the same inside the .ico, an SVG of entity
    // loops, a manifest nested a million deep, a file past the size limit.
    site.files["favicon-96x96.png"] = ClaimingPng(40000, 40000);
    test::Bytes ico = test::MakeIco({{16}, {32}, {48}});
    const test::Bytes bomb = ClaimingPng(30000, 30000);
    const std::size_t at = ico.size();
    ico.insert(ico.end(), bomb.begin(), bomb.end());
    ByteWriter(ico).u32At(6 + 16 * 1 + 8, static_cast<std::uint32_t>(bomb.size()));
    ByteWriter(ico).u32At(6 + 16 * 1 + 12, static_cast<std::uint32_t>(at));
    site.files["favicon.ico"] = ico;
    site.text("icon.svg", "<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY a \"aaaaaaaaaa\">" +
                              std::string("<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
                                          "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\"><!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">"
                                          "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\"><!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">]>"
                                          "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\"><text>&g;&g;&g;</text></svg>"));
    site.text("manifest.webmanifest", Repeated("[", 1000000));
    site.files["apple-touch-icon.png"] = test::Bytes(std::size_t(5) << 20, 0);
    site.write(dir.path());
    const CheckRun run = test::CheckPage((dir / "index.html").string());
    EXPECT_EQ(run.status, check::kCheckFailed);
    const auto named = [&](const std::string& file, const std::string& words) {
        for (const test::Finding& finding : run.faults())
            if (finding.file == file && finding.message.find(words) != std::string::npos)
                return true;
        return false;
    };
    EXPECT_TRUE(named("/favicon-96x96.png", "too large")) << run.text;
    EXPECT_TRUE(named("/favicon.ico", "does not decode")) << run.text;
    EXPECT_TRUE(named("/icon.svg", "does not decode")) << run.text;
    EXPECT_TRUE(named("/manifest.webmanifest", "not valid JSON")) << run.text;
    EXPECT_TRUE(named("/apple-touch-icon.png", "larger than 4 MiB")) << run.text;
}

TEST(CheckHostile, SlowHugeAndLoopingServersEndWithinTheLimits)
{
    test::TempDir dir;
    test::SiteFiles site = test::GoodSite("<link rel=\"icon\" href=\"/slow.png\" sizes=\"64x64\">\n");
    site.write(dir.path());
    const test::TestServer server(dir.path());
    check::CheckOptions options;
    options.limits.transferSeconds = 2;
    options.limits.maxPageBytes = std::size_t(1) << 20;
    struct Case {
        const char* path;
        const char* says;
    };
    for (const Case& c : {Case{"/slow", "did not arrive within 2 s"}, Case{"/huge", "larger than 1 MiB"},
                          Case{"/loop", "redirects more than 10 times"}}) {
        SCOPED_TRACE(c.path);
        options.page = server.origin() + c.path;
        const CheckRun run = test::Check(options);
        EXPECT_EQ(run.status, check::kCheckFailed);
        EXPECT_TRUE(Says(run, c.says)) << run.errors;
    }
    // A slow icon is a finding on its file; the rest of the check goes on.
    options.page = server.origin() + "/index.html";
    const CheckRun run = test::Check(options);
    bool slow = false;
    for (const test::Finding& finding : run.faults())
        slow = slow || (finding.file == "/slow.png" && finding.message.find("did not arrive within 2 s") != std::string::npos);
    EXPECT_TRUE(slow) << run.text;
}

} // namespace
} // namespace bqw
