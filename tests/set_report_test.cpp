// The set's account read back as a build tool reads it.
#include "render/SetReport.h"

#include "base/Sha256.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using namespace bqw;

// An .ico's header and directory for the given edges (256 written as 0), no images.
std::vector<std::uint8_t> IcoDirectory(const std::vector<int>& edges)
{
    // Six header bytes: two reserved zeros, type 1 for an icon, then the image count as a
    // little-endian 16-bit field whose high byte stays zero.
    std::vector<std::uint8_t> bytes{0, 0, 1, 0, static_cast<std::uint8_t>(edges.size()), 0};
    for (const int edge : edges) {
        std::vector<std::uint8_t> entry(16, 0);
        // Width and height bytes: edge & 0xFF turns 256 into 0 and leaves 32 as 32; the other
        // fourteen bytes stay zero, so no entry points at image data.
        entry[0] = entry[1] = static_cast<std::uint8_t>(edge & 0xFF);
        bytes.insert(bytes.end(), entry.begin(), entry.end());
    }
    return bytes;
}

TEST(SetReport, EachFileItsLinesAndPagesReadBack)
{
    const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\"/>";
    const std::vector<NamedContent> files{
        {"favicon.ico", IcoDirectory({16, 32, 256})},
        {"icon.svg", {svg.begin(), svg.end()}},
        {"apple-touch-icon.png", test::EncodePngRgba(180, 90, std::vector<std::uint8_t>(180 * 90 * 4, 255))},
        {"manifest.webmanifest", {'{', '}'}},
    };
    // The third field names icon.svg, which is reported "kept"; each page's flag maps true to
    // "written" and false to "kept".
    SetAccount account{files,
                       "<link rel=\"icon\" href=\"/favicon.ico\">\n<meta name=\"theme-color\" content=\"#fff\">\n",
                       {"icon.svg"},
                       {{"public/index.html", true}, {"public/about.html", false}}};
    const std::string text = SetReportJson(account);
    ASSERT_TRUE(text.ends_with("}\n"));
    // The only newline is the final one, so the newlines inside the lines text must come out
    // escaped or split.
    EXPECT_EQ(text.find('\n'), text.size() - 1) << "one line";
    const auto report = nlohmann::json::parse(text);

    EXPECT_EQ(report.at("version"), 1);
    const auto& reported = report.at("files");
    ASSERT_EQ(reported.size(), files.size());
    struct Expected {
        const char* type;
        std::vector<std::string> sizes;
        const char* status;
    };
    // Sizes come from the bytes: the directory's 0 reads back as 256, the PNG's header gives 180
    // wide by 90 high, the SVG gives "any", and the manifest gives none.
    const Expected expected[] = {
        {"image/x-icon", {"16x16", "32x32", "256x256"}, "written"},
        {"image/svg+xml", {"any"}, "kept"},
        {"image/png", {"180x90"}, "written"},
        {"application/manifest+json", {}, "written"},
    };
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].name);
        EXPECT_EQ(reported[i].at("name"), files[i].name);
        EXPECT_EQ(reported[i].at("type"), expected[i].type);
        EXPECT_EQ(reported[i].at("bytes"), files[i].bytes.size());
        EXPECT_EQ(reported[i].at("sizes").get<std::vector<std::string>>(), expected[i].sizes);
        EXPECT_EQ(reported[i].at("sha256"), Sha256Hex(files[i].bytes));
        EXPECT_EQ(reported[i].at("status"), expected[i].status);
    }
    // The lines text is split at each newline, and its closing newline adds no empty entry.
    EXPECT_EQ(report.at("lines"), nlohmann::json::parse(R"(["<link rel=\"icon\" href=\"/favicon.ico\">",
                                                          "<meta name=\"theme-color\" content=\"#fff\">"])"));
    EXPECT_EQ(report.at("pages"), nlohmann::json::parse(R"([{"path": "public/index.html", "status": "written"},
                                                          {"path": "public/about.html", "status": "kept"}])"));
}

TEST(SetReport, AFileCutShortStillReports)
{
    // A directory that claims more images than it holds, a PNG without its header.
    const NamedContent ico{"favicon.ico", {0, 0, 1, 0, 9, 0, 16, 16}};
    // The header claims nine images in only two bytes of entries, yet the type still comes through
    // and the sizes come back empty.
    EXPECT_EQ(FactsOf(ico).type, "image/x-icon");
    EXPECT_TRUE(FactsOf(ico).sizes.empty());
    // These eight bytes are only the PNG signature, with no IHDR after it, and that is not enough
    // to be typed as a PNG.
    const NamedContent png{"x.png", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}};
    EXPECT_EQ(FactsOf(png).type, "application/octet-stream");
}

} // namespace
