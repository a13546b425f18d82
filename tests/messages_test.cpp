// The headless command's messages that help: the message stays whole on its
// own line and the help follows on a second one, for a picture whose content
// is another kind than its extension says and for an icon larger than the
// picture gives; an icon named other than .ico is written with a warning.
#include "CliSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace bqw {
namespace {

using test::CorpusFile;
using test::Quote;
using test::TempDir;

TEST(Messages, TheHelpFollowsTheMessageOnALineOfItsOwn)
{
    TempDir dir;
    std::filesystem::copy_file(CorpusFile("png/basn6a08.png"), dir / "png.jpg");
    std::filesystem::copy_file(CorpusFile("jpeg/hopper.jpg"), dir / "jpeg.png");
    std::filesystem::copy_file(CorpusFile("jpeg/hopper.jpg"), dir / "jpeg.BMP");
    test::WriteText(dir / "svg.png", R"(<svg xmlns="http://www.w3.org/2000/svg" width="9" height="9"/>)");
    test::WriteText(dir / "gif.jpg", "GIF89a and some more");
    std::vector<std::uint8_t> wide(60 * 20 * 4, 255);
    test::WriteBytes(dir / "wide.png", test::EncodePngRgba(60, 20, wide));
    struct Case {
        std::string arguments;
        std::string output;
    };
    const std::string p = "brightquillwerk-cli: ";
    const Case cases[] = {
        {Quote(dir / "png.jpg"), p + "JPEG error #53.\n" + p + "Not a JPEG file: starts with 0x89 0x50\n" + p + "The file holds a PNG picture, not a JPEG one: name it .png.\n"},
        {Quote(dir / "jpeg.png"), p + "PNG error: invalid signature.\n" + p + "The file holds a JPEG picture, not a PNG one: name it .jpg.\n"},
        {Quote(dir / "jpeg.BMP"), p + "Bitmap image is not valid.\n" + p + "The file holds a JPEG picture, not a bitmap one: name it .jpg.\n"},
        {Quote(dir / "svg.png"), p + "PNG error: invalid signature.\n" + p + "The file holds an SVG picture, not a PNG one: name it .svg.\n"},
        {Quote(dir / "gif.jpg"),
         p + "JPEG error #53.\n" + p + "Not a JPEG file: starts with 0x47 0x49\n" + p + "The file holds a GIF picture, not a JPEG one, and this program does not take that kind.\n"},
        // A damaged picture of the kind its name says gets no line about its kind.
        {Quote(CorpusFile("jpeg/monkey12.jpg")), p + "JPEG error #15.\n" + p + "Unsupported JPEG data precision 12\n"},
        {"--size 32 " + Quote(dir / "wide.png"),
         p + "Invalid image size.\n" + p + "The picture is 60 x 20 pixels: it gives icons of at most 20 x 20, with --fit contain of at most 60 x 60.\n"},
        {"--size 61 --fit contain " + Quote(dir / "wide.png"),
         p + "Invalid image size.\n" + p + "The picture is 60 x 20 pixels: it gives icons of at most 60 x 60.\n"},
    };
    for (const Case& c : cases) {
        std::string output;
        EXPECT_EQ(test::RunCli(c.arguments + " " + Quote(dir / "a.ico"), &output), 1) << c.arguments;
        EXPECT_EQ(output, c.output);
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "a.ico"));
}

TEST(Messages, AnIconNamedOtherThanIcoIsWrittenWithAWarning)
{
    TempDir dir;
    const std::string picture = Quote(CorpusFile("jpeg/testorig.jpg"));
    for (const char* name : {"favicon.png", "favicon", "favicon.ICO"}) {
        std::string output;
        // Standard error alone: the warning, and nothing else.
        ASSERT_EQ(test::RunCommand("(" + Quote(BQW_CLI_PATH) + " " + picture + " " + Quote(dir / name) + " 2>&1 >/dev/null)", &output), 0);
        const bool warned = std::string(name) != "favicon.ICO";
        EXPECT_EQ(output, warned ? "brightquillwerk-cli: warning: " + (dir / name).string() +
                                       " holds a Windows icon, but its name does not end in .ico\n"
                                 : "")
            << name;
        EXPECT_GT(std::filesystem::file_size(dir / name), 0u);
    }
}

} // namespace
} // namespace bqw
