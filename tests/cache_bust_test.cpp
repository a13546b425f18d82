// Versioned addresses: each names its own file's digest, in the lines and in
// the manifest, and nothing else of either changes.
#include "render/CacheBust.h"

#include "base/Exceptions.h"
#include "render/WebManifest.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <regex>
#include <string>

namespace {

using namespace bqw;

std::vector<std::uint8_t> BytesOf(const std::string& text)
{
    // Copies each char of the text into one byte.
    return {text.begin(), text.end()};
}

TEST(CacheBust, AnAddressTakesTheVersionOfTheFileItNames)
{
    const FileVersions versions{{"favicon.ico", "?v=11111111"}, {"icon.svg", "?v=22222222"}};
    struct Case {
        const char* address;
        const char* expected;
    };
    // These cases show that VersionedAddress matches the last path segment against the file names.
    // It replaces any query already present and puts the new one before a fragment. An unknown
    // name, a trailing slash, or an empty address is left unchanged.
    const Case cases[] = {
        {"/favicon.ico", "/favicon.ico?v=11111111"},
        {"favicon.ico", "favicon.ico?v=11111111"},
        {"https://cdn.example/a/b/icon.svg", "https://cdn.example/a/b/icon.svg?v=22222222"},
        {"/favicon.ico?v=00000000", "/favicon.ico?v=11111111"}, // an earlier version goes
        {"/icon.svg#dark", "/icon.svg?v=22222222#dark"},
        {"/other.png", "/other.png"},
        {"/favicon.ico/", "/favicon.ico/"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VersionedAddress(c.address, versions), c.expected) << c.address;
    // The query is "?v=" followed by eight hex digits of the content's digest.
    EXPECT_EQ(VersionQuery(BytesOf("abc")), "?v=ba7816bf");
}

TEST(CacheBust, TheSetsLinesAndManifestNameEachFileByItsDigest)
{
    ManifestFields fields;
    fields.fallbackName = "logo";
    fields.hrefPrefix = "/";
    // The manifest is generated from these fields, and its icons are expected to name the files at
    // indexes 2 to 4, in that order.
    const std::string manifest = WebManifest(fields).text;
    const std::vector<NamedContent> original{
        {"favicon.ico", BytesOf("ico bytes")},   {"apple-touch-icon.png", BytesOf("touch bytes")},
        {"icon-192.png", BytesOf("192 bytes")}, {"icon-512.png", BytesOf("512 bytes")},
        {"icon-mask.png", BytesOf("mask bytes")}, {"manifest.webmanifest", BytesOf(manifest)},
    };
    const std::string lines = "<link rel=\"icon\" href=\"/favicon.ico\" sizes=\"32x32\" type=\"image/x-icon\">\n"
                              "<link rel=\"apple-touch-icon\" href=\"/apple-touch-icon.png\">\n"
                              "<link rel=\"manifest\" href=\"/manifest.webmanifest\">\n"
                              "<meta name=\"theme-color\" content=\"#ffffff\">\n";
    std::vector<NamedContent> files = original;
    std::string busted = lines;
    // CacheBust rewrites the manifest entry in files and the lines in busted in place. The
    // manifest's own query comes from its rewritten bytes, which is why files[5] is used below.
    CacheBust(files, busted, "manifest.webmanifest");

    const std::string bustedManifest(files[5].bytes.begin(), files[5].bytes.end());
    const auto json = nlohmann::json::parse(bustedManifest);
    ASSERT_EQ(json.at("icons").size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(json.at("icons")[i].at("src"), "/" + original[2 + i].name + VersionQuery(original[2 + i].bytes));
    // Nothing else of the manifest changed, its layout neither.
    const std::regex version(R"(\?v=[0-9a-f]{8})");
    // Stripping every version query gives the original text back, so only queries were added.
    EXPECT_EQ(std::regex_replace(bustedManifest, version, ""), manifest);
    EXPECT_NE(bustedManifest, manifest);

    EXPECT_EQ(busted, "<link rel=\"icon\" href=\"/favicon.ico" + VersionQuery(original[0].bytes) +
                          "\" sizes=\"32x32\" type=\"image/x-icon\">\n"
                          "<link rel=\"apple-touch-icon\" href=\"/apple-touch-icon.png" +
                          VersionQuery(original[1].bytes) +
                          "\">\n"
                          "<link rel=\"manifest\" href=\"/manifest.webmanifest" +
                          VersionQuery(files[5].bytes) + "\">\n<meta name=\"theme-color\" content=\"#ffffff\">\n");
    // The five files other than the manifest keep their bytes.
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ(files[i].bytes, original[i].bytes) << files[i].name;

    // The same files give the same addresses; a changed icon changes its own
    // address, and the manifest's, which names it.
    std::vector<NamedContent> again = original;
    std::string againLines = lines;
    CacheBust(again, againLines, "manifest.webmanifest");
    EXPECT_EQ(againLines, busted);
    again = original;
    // A new mask changes the manifest, which names the mask. So only the manifest's address
    // changes, and the lines before it stay the same.
    again[4].bytes = BytesOf("new mask bytes");
    againLines = lines;
    CacheBust(again, againLines, "manifest.webmanifest");
    EXPECT_NE(againLines, busted);
    EXPECT_EQ(againLines.substr(0, againLines.find("manifest.webmanifest")),
              busted.substr(0, busted.find("manifest.webmanifest")));
}

TEST(CacheBust, AManifestThatIsNoJsonObjectIsNamed)
{
    // The three texts are an array, truncated JSON, and text that is not JSON; each must throw an
    // Exception whose message holds the path given.
    for (const char* text : {"[1, 2]", "{\"icons\": ", "not json"}) {
        try {
            VersionedManifest(text, {}, "site/manifest.webmanifest");
            // Reached only when no exception was thrown.
            ADD_FAILURE() << text;
        } catch (const Exception& e) {
            EXPECT_NE(std::string(e.what()).find("site/manifest.webmanifest"), std::string::npos) << e.what();
        }
    }
}

} // namespace
