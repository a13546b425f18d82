// The checker on the sets that `brightquillwerk-cli --set` makes, from a
// transparent PNG, a JPEG, a bitmap and an SVG: no error and no warning but
// the shortfalls that the set is known to have still, listed below.
#include "CheckSites.h"
#include "CliSupport.h"

#include <gtest/gtest.h>

namespace bqw {
namespace {

// What the set is known to lack still, by the words of the finding; none
// now: every set passes with no error and no warning.
const std::vector<std::string> kKnownSetShortfalls{};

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
