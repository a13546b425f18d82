// The headless command: its exit codes, its messages, and that it writes the
// same bytes as the window's icon request.
#include "TestSupport.h"

#include "render/IconRequest.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace bqw {
namespace {

using test::CorpusFile;
using test::Quote;
using test::TempDir;

int Cli(const std::string& arguments, std::string* output = nullptr)
{
    return test::RunCommand(Quote(BQW_CLI_PATH) + " " + arguments, output);
}

TEST(Cli, WritesTheSameBytesAsTheIconRequest)
{
    TempDir dir;
    ScratchFolder scratch;
    struct Case {
        const char* picture;
        const char* options;
        IconChoice choice;
    };
    for (const Case& c : {Case{"jpeg/testorig.jpg", "", {16, 3}}, Case{"jpeg/flower.jpg", "--size 32 --depth 8", {32, 2}},
                          Case{"bmp/g/rgb24.bmp", "--depth 4", {16, 1}}, Case{"jpeg/hopper.jpg", "--size 1 --depth 1", {1, 0}},
                          Case{"bmp/hopper.bmp", "--size 32 --depth 32", {32, 4}}}) {
        std::string output;
        ASSERT_EQ(Cli(std::string(c.options) + " " + Quote(CorpusFile(c.picture)) + " " + Quote(dir / "cli.ico"), &output),
                  0)
            << output;
        RunIconRequest(CorpusFile(c.picture), dir / "request.ico", c.choice, scratch);
        EXPECT_EQ(test::ReadBytes(dir / "cli.ico"), test::ReadBytes(dir / "request.ico")) << c.picture;
        EXPECT_NE(output.find("cli.ico"), std::string::npos) << output;
    }
}

TEST(Cli, FailuresExitWithOneAndTheMessageAsTheWindowShowsIt)
{
    TempDir dir;
    test::WriteText(dir / "tiny.bmp", "BM");
    std::filesystem::create_directory(dir / "folder.ico");
    struct Case {
        std::string arguments;
        std::string message;
    };
    const Case cases[] = {
        {Quote(CorpusFile("jpeg/monkey12.jpg")) + " " + Quote(dir / "a.ico"), "JPEG error #15.\n"},
        {Quote(CorpusFile("jpeg/icc-after-SOF.jpg")) + " " + Quote(dir / "a.ico"), "Invalid image size.\n"},
        {Quote(dir / "tiny.bmp") + " " + Quote(dir / "a.ico"), "Stream read error.\n"},
        {Quote(dir / "none.jpg") + " " + Quote(dir / "a.ico"),
         "\"" + (dir / "none.jpg").string() + "\" is not an existing file.\n"},
        {Quote(CorpusFile("jpeg/testorig.jpg")) + " " + Quote(dir / "no" / "a.ico"),
         "Cannot create file \"" + (dir / "no" / "a.ico").string() + "\". No such file or directory.\n"},
        {Quote(CorpusFile("jpeg/testorig.jpg")) + " " + Quote(dir / "folder.ico"),
         "Cannot create file \"" + (dir / "folder.ico").string() + "\". Is a directory.\n"},
    };
    for (const Case& c : cases) {
        std::string output;
        EXPECT_EQ(Cli(c.arguments, &output), 1) << c.arguments;
        EXPECT_EQ(output, c.message);
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "a.ico"));
}

TEST(Cli, TheIconIsNeverWrittenOverItsOwnPicture)
{
    TempDir dir;
    std::filesystem::copy_file(CorpusFile("jpeg/testorig.jpg"), dir / "p.jpg");
    std::filesystem::create_symlink("p.jpg", dir / "link.ico");
    const auto original = test::ReadBytes(dir / "p.jpg");
    for (const char* icon : {"p.jpg", "link.ico"}) {
        std::string output;
        EXPECT_EQ(Cli(Quote(dir / "p.jpg") + " " + Quote(dir / icon), &output), 1) << icon;
        EXPECT_EQ(output, "Cannot write the icon to \"" + (dir / icon).string() + "\": it is the picture itself.\n");
        EXPECT_EQ(test::ReadBytes(dir / "p.jpg"), original) << icon;
    }
}

TEST(Cli, DevicesAndFifosAreWrittenIntoNeverReplaced)
{
    TempDir dir;
    ScratchFolder scratch;
    RunIconRequest(CorpusFile("jpeg/testorig.jpg"), dir / "expected.ico", {}, scratch);
    const auto expected = test::ReadBytes(dir / "expected.ico");

    // Standard output in a pipeline gets the icon alone.
    std::string output;
    ASSERT_EQ(test::RunCommand(Quote(BQW_CLI_PATH) + " " + Quote(CorpusFile("jpeg/testorig.jpg")) +
                                   " /dev/stdout | cat > " + Quote(dir / "piped.ico"),
                               &output),
              0)
        << output;
    EXPECT_EQ(test::ReadBytes(dir / "piped.ico"), expected);

    // A FIFO that no one reads is a failure at once, not a wait.
    ASSERT_EQ(::mkfifo((dir / "fifo.ico").c_str(), 0600), 0);
    EXPECT_EQ(Cli(Quote(CorpusFile("jpeg/testorig.jpg")) + " " + Quote(dir / "fifo.ico"), &output), 1);
    EXPECT_EQ(output, "Cannot create file \"" + (dir / "fifo.ico").string() + "\". No such device or address.\n");
    EXPECT_TRUE(std::filesystem::is_fifo(dir / "fifo.ico"));
}

TEST(Cli, UsageErrorsExitWithTwo)
{
    for (const char* arguments : {"", "only-one.jpg", "a.jpg b.ico c.ico", "--size 0 a.jpg b.ico", "--size 32769 a b",
                                  "--size x a b", "--depth 16 a b", "--depth", "--colour a b"}) {
        std::string output;
        EXPECT_EQ(Cli(arguments, &output), 2) << arguments;
        EXPECT_NE(output.find("usage: brightquillwerk-cli"), std::string::npos) << arguments;
    }
    std::string help;
    EXPECT_EQ(Cli("--help", &help), 0);
    EXPECT_NE(help.find("--depth BITS"), std::string::npos);
}

} // namespace
} // namespace bqw
