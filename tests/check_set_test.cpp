// The checker on the sets that `brightquillwerk-cli --set` makes, from a
// transparent PNG, a JPEG, a bitmap and an SVG: no error and no warning but
// the shortfalls that the set is known to have still, each named below.
#include "CheckSites.h"
#include "CliSupport.h"

#include <gtest/gtest.h>

namespace bqw {
namespace {

// What today's set lacks, by the words of the finding. The set's next round
// (a start_url and an id in the manifest, favicon-96x96.png, the title meta,
// type="image/x-icon" on the .ico's line, the picture of the maskable icon
// inside the safe circle) removes each; empty this list then.
const std::vector<std::string> kKnownSetShortfalls{
    "without type=\"image/x-icon\"",
    "no 96 x 96 PNG icon",
    "no apple-mobile-web-app-title",
    "has no start_url",
    "lies outside the safe circle",
    "Chromium would not install the site: no start_url",
};

bool Known(const test::Finding& finding)
{
    return std::any_of(kKnownSetShortfalls.begin(), kKnownSetShortfalls.end(),
                       [&](const std::string& words) { return finding.message.find(words) != std::string::npos; });
}

TEST(CheckSet, EverySetPassesButForItsKnownShortfalls)
{
    test::TempDir pictures;
    test::WriteText(pictures / "logo.svg", test::kSquareSvg);
    const std::filesystem::path kinds[] = {test::CorpusFile("png/basn6a08.png"), test::CorpusFile("jpeg/testorig.jpg"),
                                           test::CorpusFile("bmp/g/rgb24.bmp"), pictures / "logo.svg"};
    for (const auto& picture : kinds) {
        for (const std::string prefix : {"/", "/static/"}) {
            SCOPED_TRACE(picture.filename().string() + " under " + prefix);
            test::TempDir dir;
            const auto folder = dir / ("site" + prefix);
            std::string lines;
            // The lines alone: what the command says of scaling up goes elsewhere.
            ASSERT_EQ(test::RunCommand("(" + test::Quote(BQW_CLI_PATH) + " --set --name Quill --href-prefix " + prefix + " " +
                                           test::Quote(picture) + " " + test::Quote(folder) + " 2>/dev/null)",
                                       &lines),
                      0)
                << lines;
            test::WriteText(dir / "site" / "index.html", test::Page(lines));
            const test::CheckRun run = test::CheckPage((dir / "site" / "index.html").string());
            ASSERT_TRUE(run.errors.empty()) << run.errors;
            for (const test::Finding& finding : run.faults())
                EXPECT_TRUE(Known(finding)) << finding.file << ": " << finding.message;
            EXPECT_EQ(run.picks.at("Chromium"), prefix + (picture.extension() == ".svg" ? "icon.svg" : "favicon.ico"));
        }
    }
}

TEST(CheckSet, TheCommandTakesCheckAndItsOptions)
{
    test::TempDir dir;
    test::GoodSite().write(dir.path());
    std::string output;
    EXPECT_EQ(test::RunCli("check --json --preview " + test::Quote(dir / "preview.png") + " " + test::Quote(dir / "index.html"),
                           &output),
              0)
        << output;
    EXPECT_NE(output.find("\"result\": \"ok\""), std::string::npos) << output;
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "preview.png"));
    EXPECT_EQ(test::RunCli("check --root " + test::Quote(dir.path()) + " " + test::Quote(dir / "index.html"), &output), 0);
    EXPECT_NE(output.find("\u2714 /favicon.ico"), std::string::npos) << output;
    EXPECT_EQ(output.find("\033["), std::string::npos) << "colour in a pipe";
    for (const char* wrong : {"check", "check --bogus page.html", "check a.html b.html", "check --root"}) {
        EXPECT_EQ(test::RunCli(std::string(wrong) + " 2>&1", &output), 2) << wrong;
        EXPECT_NE(output.find("usage: brightquillwerk-cli check"), std::string::npos) << output;
    }
}

} // namespace
} // namespace bqw
