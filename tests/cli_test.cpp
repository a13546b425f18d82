// The headless command: its exit codes, its messages, that it writes the
// same bytes as the window's icon request by default, and its own options:
// several sizes, PNG pictures, the box filter, standard output.
#include "CliSupport.h"
#include "TestSupport.h"

#include "render/IconRequest.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bqw {
namespace {

using test::CorpusFile;
using test::Quote;
using test::TempDir;

TEST(Cli, WritesTheSameBytesAsTheIconRequest)
{
    TempDir dir;
    ScratchFolder scratch;
    struct Case {
        const char* picture;
        const char* options;
        IconRequest choice;
    };
    // Each case's options must give the same bytes as the window request paired with it; the first
    // case, with no options, ties the command's defaults to that request.
    for (const Case& c : {Case{"jpeg/testorig.jpg", "", test::WindowRequest(16, 3)}, Case{"jpeg/flower.jpg", "--size 32 --depth 8", test::WindowRequest(32, 2)},
                          Case{"bmp/g/rgb24.bmp", "--depth 4", test::WindowRequest(16, 1)}, Case{"jpeg/hopper.jpg", "--size 1 --depth 1", test::WindowRequest(1, 0)},
                          Case{"bmp/hopper.bmp", "--size 32 --depth 32", test::WindowRequest(32, 4)}}) {
        std::string output;
        ASSERT_EQ(test::RunCli(std::string(c.options) + " " + Quote(CorpusFile(c.picture)) + " " + Quote(dir / "cli.ico"), &output),
                  0)
            << output;
        // The same picture goes through RunIconRequest in this process into request.ico, one
        // scratch folder serving all the cases.
        RunIconRequest(CorpusFile(c.picture), dir / "request.ico", c.choice, scratch);
        EXPECT_EQ(test::ReadBytes(dir / "cli.ico"), test::ReadBytes(dir / "request.ico")) << c.picture;
        // On success the summary names the icon file written.
        EXPECT_NE(output.find("cli.ico"), std::string::npos) << output;
    }
}

TEST(Cli, FailuresExitWithOneAndTheMessageAsTheWindowShowsIt)
{
    TempDir dir;
    // Two bytes only: the message expected for it is the stream read error.
    test::WriteText(dir / "tiny.bmp", "BM");
    // A folder named like an icon makes the create fail with the directory error.
    std::filesystem::create_directory(dir / "folder.ico");
    struct Case {
        std::string arguments;
        std::string message;
    };
    const Case cases[] = {
        // The window's text, then libjpeg's own for the number.
        {Quote(CorpusFile("jpeg/monkey12.jpg")) + " " + Quote(dir / "a.ico"),
         "JPEG error #15.\nbrightquillwerk-cli: Unsupported JPEG data precision 12\n"},
        {Quote(CorpusFile("jpeg/icc-after-SOF.jpg")) + " " + Quote(dir / "a.ico"),
         "Invalid image size.\nbrightquillwerk-cli: The picture is 10 x 10 pixels: it gives icons of at most 10 x 10.\n"},
        {Quote(dir / "tiny.bmp") + " " + Quote(dir / "a.ico"), "Stream read error.\n"},
        {Quote(dir / "none.jpg") + " " + Quote(dir / "a.ico"),
         "\"" + (dir / "none.jpg").string() + "\" is not an existing file.\n"},
        {Quote(CorpusFile("jpeg/testorig.jpg")) + " " + Quote(dir / "no" / "a.ico"),
         "Cannot create file \"" + (dir / "no" / "a.ico").string() + "\". No such file or directory.\n"},
        {Quote(CorpusFile("jpeg/testorig.jpg")) + " " + Quote(dir / "folder.ico"),
         "Cannot create file \"" + (dir / "folder.ico").string() + "\". Is a directory.\n"},
        {Quote(CorpusFile("jpeg/testorig.jpg")) + " a.i",
         "Cannot write the icon to \"a.i\": the file name has fewer than 4 characters.\n"},
    };
    for (const Case& c : cases) {
        std::string output;
        EXPECT_EQ(test::RunCli(c.arguments, &output), 1) << c.arguments;
        // The prefix is added here to the first line only; where a message has two lines, the
        // second carries its own prefix in the case's text.
        EXPECT_EQ(output, "brightquillwerk-cli: " + c.message);
    }
    // No failure, even one that comes after reading the picture, leaves the icon behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "a.ico"));
}

// A file too short to hold any picture ends with a message, not an abort,
// under every extension the command takes and beginning as its own kind's
// signature, or another's, does: the line that names what a file holds must
// not read past its end. A set goes the same way.
TEST(Cli, PictureFilesOfAFewBytesEndWithAMessage)
{
    TempDir dir;
    struct Kind {
        const char* extension;
        std::string magic;
    };
    // Each extension the command takes, with a signature of its kind used as the start of the
    // short files below.
    const Kind kinds[] = {{"jpg", "\xFF\xD8\xFF\xE0"}, {"jpeg", "\xFF\xD8\xFF\xDB"}, {"bmp", "BM"},
                          {"png", "\x89PNG\r\n\x1A\n"},  {"svg", "<svg"},                   {"svgz", "\x1F\x8B"}};
    for (const Kind& kind : kinds) {
        const auto picture = dir / ("p." + std::string(kind.extension));
        // Lengths 0 to 16 cover the empty file, partial signatures and a few bytes past each whole
        // one.
        for (std::size_t length = 0; length <= 16; ++length) {
            // Three starts: none, the kind's own signature, and a prefix of no extension listed
            // here.
            for (const std::string& magic : {std::string(), kind.magic, std::string("RIFFxxxxWEBP")}) {
                // The start padded with x and cut to length: for length 3 and the kind's own
                // signature, just its first three bytes; for length 0, an empty file.
                const std::string content = (magic + std::string(16, 'x')).substr(0, length);
                test::WriteText(picture, content);
                std::string output;
                EXPECT_EQ(test::RunCli(Quote(picture) + " " + Quote(dir / "a.ico"), &output), 1)
                    << length << " bytes of ." << kind.extension << ": " << output;
                // Only the prefix is required; which message follows depends on the kind.
                EXPECT_TRUE(output.starts_with("brightquillwerk-cli: ")) << output;
                // The set is run only for the kind's own signature, so each extension's short
                // files that begin as that kind does also go through a set.
                if (magic != kind.magic)
                    continue;
                EXPECT_EQ(test::RunCli("--set " + Quote(picture) + " " + Quote(dir / "set"), &output), 1)
                    << length << " bytes of ." << kind.extension << " for a set: " << output;
                EXPECT_TRUE(output.starts_with("brightquillwerk-cli: ")) << output;
            }
        }
    }
    // Not one of the runs left an icon file or a set folder behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "a.ico"));
    EXPECT_FALSE(std::filesystem::exists(dir / "set"));
}

TEST(Cli, TheIconIsNeverWrittenOverItsOwnPicture)
{
    TempDir dir;
    std::filesystem::copy_file(CorpusFile("jpeg/testorig.jpg"), dir / "p.jpg");
    // A relative link beside the picture: the icon named through it resolves to the picture
    // itself.
    std::filesystem::create_symlink("p.jpg", dir / "link.ico");
    const auto original = test::ReadBytes(dir / "p.jpg");
    // The picture's own name and a link to it are refused with the same message.
    for (const char* icon : {"p.jpg", "link.ico"}) {
        std::string output;
        EXPECT_EQ(test::RunCli(Quote(dir / "p.jpg") + " " + Quote(dir / icon), &output), 1) << icon;
        EXPECT_EQ(output, "brightquillwerk-cli: Cannot write the icon to \"" + (dir / icon).string() +
                              "\": it is the picture itself.\n");
        // Refused before anything was written: the picture's bytes are unchanged.
        EXPECT_EQ(test::ReadBytes(dir / "p.jpg"), original) << icon;
    }
}

TEST(Cli, StandardOutputOnThePictureOrOnATerminalIsRefused)
{
    TempDir dir;
    std::filesystem::copy_file(CorpusFile("jpeg/testorig.jpg"), dir / "p.jpg");
    const auto original = test::ReadBytes(dir / "p.jpg");
    // In braces, so that standard error goes to the test, not where standard output does.
    const auto cli = [&](const std::string& rest) {
        // The picture is named relative to the folder the shell changes into; rest adds the icon
        // and any redirection.
        return "cd " + Quote(dir.path()) + " && { " + Quote(BQW_CLI_PATH) + " p.jpg " + rest + "; }";
    };
    // Standard output opened on the picture by a redirection.
    for (const char* redirection : {"- 1<>p.jpg", "- >>p.jpg", "/dev/stdout >>p.jpg"}) {
        std::string output;
        EXPECT_EQ(test::RunCommand(cli(redirection), &output), 1) << redirection;
        // Even where the icon is given as "-", the message names standard output as /dev/stdout.
        EXPECT_EQ(output, "brightquillwerk-cli: Cannot write the icon to \"/dev/stdout\": it is the picture itself.\n")
            << redirection;
        EXPECT_EQ(test::ReadBytes(dir / "p.jpg"), original) << redirection;
    }

    // A terminal: a pseudo-terminal's other end stands for it.
    const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(::grantpt(terminal), 0);
    ASSERT_EQ(::unlockpt(terminal), 0);
    const std::string screen = ::ptsname(terminal);
    for (const char* icon : {"-", "/dev/stdout"}) {
        std::string output;
        // Both "-" and /dev/stdout are refused when standard output is the terminal, with one
        // message that names no file.
        EXPECT_EQ(test::RunCommand(cli(icon + (" >" + screen)), &output), 1) << icon;
        EXPECT_EQ(output, "brightquillwerk-cli: Cannot write the icon to standard output: it is a terminal; "
                          "redirect it or name a file.\n")
            << icon;
    }
    ::close(terminal);
}

TEST(Cli, DevicesAndFifosAreWrittenIntoNeverReplaced)
{
    TempDir dir;
    ScratchFolder scratch;
    // The default request, {}, gives the bytes the pipeline below must deliver.
    RunIconRequest(CorpusFile("jpeg/testorig.jpg"), dir / "expected.ico", {}, scratch);
    const auto expected = test::ReadBytes(dir / "expected.ico");

    // Standard output in a pipeline gets the icon alone.
    std::string output;
    // /dev/stdout is named while standard output is a pipe: the icon goes through cat into
    // piped.ico, and nothing else may be in it.
    ASSERT_EQ(test::RunCommand(Quote(BQW_CLI_PATH) + " " + Quote(CorpusFile("jpeg/testorig.jpg")) +
                                   " /dev/stdout | cat > " + Quote(dir / "piped.ico"),
                               &output),
              0)
        << output;
    EXPECT_EQ(test::ReadBytes(dir / "piped.ico"), expected);

    // A FIFO that no one reads is a failure at once, not a wait.
    ASSERT_EQ(::mkfifo((dir / "fifo.ico").c_str(), 0600), 0);
    EXPECT_EQ(test::RunCli(Quote(CorpusFile("jpeg/testorig.jpg")) + " " + Quote(dir / "fifo.ico"), &output), 1);
    EXPECT_EQ(output, "brightquillwerk-cli: Cannot create file \"" + (dir / "fifo.ico").string() +
                          "\". No such device or address.\n");
    // The FIFO is still there as a FIFO: it was not replaced by a regular file.
    EXPECT_TRUE(std::filesystem::is_fifo(dir / "fifo.ico"));
}

TEST(Cli, UsageErrorsExitWithTwo)
{
    struct Case {
        const char* arguments;
        const char* problem;
    };
    // --size takes 1 to 256, checks each member of a comma list (joined with = too) and names an
    // empty member as ''; a missing value, an unknown option and a value given to --help or
    // --version are usage errors as well.
    for (const Case& c : {Case{"", "needs a PICTURE and an ICON"}, Case{"only-one.jpg", "needs a PICTURE and an ICON"},
                          Case{"a.jpg b.ico c.ico", "needs a PICTURE and an ICON"},
                          Case{"--size 0 a.jpg b.ico", "--size takes numbers from 1 to 256, not '0'"},
                          Case{"--size 300 a b", "--size 300 is too large: the .ico format holds at most 256 x 256"},
                          Case{"--size=16,257 a b", "--size 257 is too large: the .ico format holds at most 256 x 256"},
                          Case{"--size 16,32,16 a b", "--size lists 16 twice"},
                          Case{"--size 16,,32 a b", "--size takes numbers from 1 to 256, not ''"},
                          Case{"--size x a b", "--size takes numbers from 1 to 256, not 'x'"},
                          Case{"--depth 16 a b", "--depth takes 1, 4, 8, 24 or 32, not '16'"},
                          Case{"--depth", "--depth needs a value"},
                          Case{"--filter lanczos a b", "--filter takes point or box, not 'lanczos'"},
                          Case{"--colour a b", "unknown option '--colour'"}, Case{"-x a b", "unknown option '-x'"},
                          Case{"--help=x", "--help takes no value"}, Case{"--version=1", "--version takes no value"}}) {
        std::string output;
        EXPECT_EQ(test::RunCli(c.arguments, &output), 2) << c.arguments;
        // rfind from 0 is a starts-with check: the problem's line must come first, followed at
        // once by the usage.
        EXPECT_EQ(output.rfind(std::string("brightquillwerk-cli: ") + c.problem + "\nusage: brightquillwerk-cli", 0), 0u)
            << c.arguments << "\n" << output;
    }
    std::string help;
    // --help alone succeeds and holds each option form and note listed.
    EXPECT_EQ(test::RunCli("--help", &help), 0);
    for (const char* option : {"--depth BITS", "--size N[,N...]", "--filter point|box", "- for standard output",
                               "No gamma or ICC colour management"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
}

TEST(Cli, SeveralSizesFromAPngIntoOneFile)
{
    TempDir dir;
    std::vector<std::uint8_t> rgba;
    // 64 x 64 pixels: red is the low byte of the index, green four times the row, and the first 8
    // columns are fully transparent; pixel 70, row 1 column 6, is {70, 4, 200, 0}.
    for (int i = 0; i < 64 * 64; ++i)
        rgba.insert(rgba.end(), {std::uint8_t(i), std::uint8_t(i / 64 * 4), 200, std::uint8_t(i % 64 < 8 ? 0 : 255)});
    test::WriteBytes(dir / "logo.png", test::EncodePngRgba(64, 64, rgba));
    std::string output;
    ASSERT_EQ(test::RunCli("--size 16,32,48 " + Quote(dir / "logo.png") + " " + Quote(dir / "favicon.ico"), &output), 0) << output;
    // The logo has transparent pixels, so without --depth it gets 32 bits.
    EXPECT_EQ(output, "Wrote " + (dir / "favicon.ico").string() +
                          ": 16 x 16, 32 x 32 and 48 x 48 pixels, 32 bits per pixel, " +
                          std::to_string(std::filesystem::file_size(dir / "favicon.ico")) + " bytes\n");
    // ImageMagick's identify lists each image's width and height, so the file must hold all three
    // sizes in this order.
    ASSERT_EQ(test::RunCommand("identify -format '%wx%h ' " + Quote(dir / "favicon.ico"), &output), 0);
    EXPECT_EQ(output, "16x16 32x32 48x48 ");

    // A size the picture cannot give fails as the window's request does, and writes nothing.
    EXPECT_EQ(test::RunCli("--size 16,65 " + Quote(dir / "logo.png") + " " + Quote(dir / "big.ico"), &output), 1);
    EXPECT_EQ(output, "brightquillwerk-cli: Invalid image size.\n"
                      "brightquillwerk-cli: The picture is 64 x 64 pixels: it gives icons of at most 64 x 64.\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "big.ico"));
}

TEST(Cli, JoinedOptionsAndStandardOutputGiveTheSameBytes)
{
    TempDir dir;
    const std::string picture = Quote(CorpusFile("jpeg/testorig.jpg"));
    ASSERT_EQ(test::RunCli("--size 32 --depth 8 --filter box " + picture + " " + Quote(dir / "spaced.ico")), 0);
    // The same options in the --option=value form must give identical bytes.
    ASSERT_EQ(test::RunCli("--size=32 --depth=8 --filter=box " + picture + " " + Quote(dir / "joined.ico")), 0);
    EXPECT_EQ(test::ReadBytes(dir / "spaced.ico"), test::ReadBytes(dir / "joined.ico"));
    // Standard output holds the icon and nothing else, and no file is made on the way.
    ASSERT_EQ(test::RunCommand("cd " + Quote(dir.path()) + " && " + Quote(BQW_CLI_PATH) + " --size=32 --depth=8 --filter=box " +
                               picture + " - > piped.ico"),
              0);
    EXPECT_EQ(test::ReadBytes(dir / "piped.ico"), test::ReadBytes(dir / "spaced.ico"));
    // Three entries, spaced, joined and piped: writing to standard output leaves no other file in
    // the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 3);
    // A failure on the way to standard output is reported as such.
    std::string output;
    // /dev/full fails each write with ENOSPC, whose text ends the message.
    EXPECT_EQ(test::RunCommand("(" + Quote(BQW_CLI_PATH) + " " + picture + " - >/dev/full)", &output), 1);
    EXPECT_EQ(output, "brightquillwerk-cli: Cannot write to standard output. No space left on device.\n");
}

TEST(Cli, ANamedCommandIsNamedInItsMessagesAndItsHelp)
{
    struct Case {
        const char* arguments;
        const char* problem;
        const char* usage; // the usage's first line, which is that command's alone
    };
    // Each case's first usage line is the named command's: set's for set, and the [icon] form for
    // icon, whichever option caused the problem.
    for (const Case& c : {
             Case{"set --size 32 p.png out", "--size is for one icon file: set makes its own sizes",
                  "usage: brightquillwerk-cli set "},
             Case{"set p.png", "set needs a PICTURE and a FOLDER", "usage: brightquillwerk-cli set "},
             Case{"icon --name x p.png o.ico", "--name belongs to set", "usage: brightquillwerk-cli [icon] "},
             Case{"icon p.png", "icon needs a PICTURE and an ICON", "usage: brightquillwerk-cli [icon] "},
             Case{"icon --set p.png out", "--set stands for the set command: it takes no other command",
                  "usage: brightquillwerk-cli [icon] "},
             Case{"set --bogus p.png out", "unknown option '--bogus'", "usage: brightquillwerk-cli set "},
         }) {
        std::string output;
        EXPECT_EQ(test::RunCli(c.arguments, &output), 2) << c.arguments;
        const std::string expected = std::string("brightquillwerk-cli: ") + c.problem + "\n" + c.usage;
        EXPECT_EQ(output.substr(0, expected.size()), expected) << c.arguments;
        EXPECT_EQ(output.find("brightquillwerk-cli --help"), std::string::npos) << "one command's usage alone";
    }
    // Each command's help has its own options and no other's; --help alone has them all.
    struct Help {
        const char* arguments;
        std::vector<const char*> has;
        std::vector<const char*> lacks;
    };
    // --help alone lists every command's options, while set --help and icon -h each leave out the
    // other's.
    for (const Help& h : {Help{"--help", {"--size N[,N...]", "--href-prefix PATH", "icon.svg", "--version"}, {}},
                          Help{"set --help", {"--href-prefix PATH", "icon-mask.png (512, maskable)"}, {"--size", "--depth"}},
                          Help{"icon -h", {"--depth BITS", "--set"}, {"--href-prefix", "icon-mask.png"}}}) {
        std::string help;
        EXPECT_EQ(test::RunCli(h.arguments, &help), 0) << h.arguments;
        for (const char* text : h.has)
            EXPECT_NE(help.find(text), std::string::npos) << h.arguments << ": " << text;
        for (const char* text : h.lacks)
            EXPECT_EQ(help.find(text), std::string::npos) << h.arguments << ": " << text;
    }
    std::string version;
    // --version works after a command name too, and its output starts with the program's name.
    EXPECT_EQ(test::RunCli("set --version", &version), 0);
    EXPECT_EQ(version.rfind("brightquillwerk-cli ", 0), 0u) << version;
}

TEST(Cli, ASetThatWouldWriteOverItsPictureIsRefusedBeforeItIsRead)
{
    TempDir dir;
    // Not a PNG at all: were it read, the message would be about its content.
    test::WriteText(dir / "apple-touch-icon.png", "not a picture");
    // A real PNG beside it, for the run that names it as the small picture.
    test::WriteBytes(dir / "small.png", test::ReadBytes(CorpusFile("png/basn2c08.png")));
    // The set goes into the current folder, where one of its members is named
    // apple-touch-icon.png, and both runs name that file as their picture.
    for (const char* arguments : {"set apple-touch-icon.png .", "set --small apple-touch-icon.png small.png ."}) {
        std::string output;
        EXPECT_EQ(test::RunCommand("cd " + Quote(dir.path()) + " && " + Quote(BQW_CLI_PATH) + " " + arguments, &output), 1);
        // The member's path is the folder "." joined with its name.
        EXPECT_EQ(output, "brightquillwerk-cli: Cannot write the icon to \"./apple-touch-icon.png\": it is the picture "
                          "itself.\n")
            << arguments;
        // Still two entries: no member of the set was written before the refusal.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 2);
    }
}

} // namespace
} // namespace bqw
