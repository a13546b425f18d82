// Rendering a picture into an icon: point sampling of the full-size decode, the
// picture kinds, the failures with their exact messages, the intermediate JPEG
// of a bitmap, and what a failure leaves on disk.
#include "TestSupport.h"

#include "graphics/BmpReader.h"
#include "base/Exceptions.h"
#include "icons/IcoReader.h"
#include "render/ConvertBmpToJpeg.h"
#include "render/FileChecks.h"
#include "render/IconRequest.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <typeinfo>

namespace bqw {
namespace {

using test::CorpusFile;
using test::RenderIcon;
using test::ReadBytes;
using test::TempDir;

// Reads an icon file and returns its only image; the count is checked first, and at(0) throws on
// an empty list, so a file with no image fails the test instead of reading past the end.
IcoImage ReadIcon(const std::filesystem::path& path)
{
    const IcoFile file = ReadIco(ReadBytes(path));
    EXPECT_EQ(file.images.size(), 1u);
    return file.images.at(0);
}

// The full-size decode of a JPEG as libjpeg-turbo's own djpeg makes it.
Bitmap Djpeg(const std::filesystem::path& jpeg, const std::string& options = "")
{
    // Every reference decode uses the floating-point DCT; any extra djpeg options, such as the
    // grey-level option for the greyscale photo, come after it.
    return test::Djpeg(jpeg, "-dct float " + options);
}

// What point sampling must give: icon pixel (i, j) is picture pixel
// (floor((2i+1)W/2N), floor((2j+1)H/2N)).
Bitmap PointSample(const Bitmap& picture, std::int32_t n)
{
    // Each icon pixel takes the picture pixel under the centre of its cell. For W=640 and N=16,
    // column i=0 reads x=640/32=20 and i=15 reads x=31·640/32=620. When N equals W, (2i+1)W/2W
    // floors to i, so the picture comes back unchanged. The 64-bit product keeps (2i+1)·W from
    // overflowing for large pictures.
    Bitmap icon(n, n);
    for (std::int32_t j = 0; j < n; ++j)
        for (std::int32_t i = 0; i < n; ++i)
            icon.setPixel(i, j,
                          picture.pixel(std::int32_t((2 * i + 1) * std::int64_t(picture.width()) / (2 * n)),
                                        std::int32_t((2 * j + 1) * std::int64_t(picture.height()) / (2 * n))));
    return icon;
}

void WriteBmp(const std::filesystem::path& path, const Bitmap& picture)
{
    // Writes the picture as a 24-bit BMP, so these cases exercise the bitmap path rather than a
    // JPEG from the corpus.
    test::WriteBytes(path, test::EncodeBmp24(picture));
}

TEST(Sampling, AnNByNPictureIsReproducedPixelForPixel)
{
    TempDir dir;
    // The edge equals the picture's size, so sampling must return the picture exactly; 5 checks a
    // size that is neither 16 nor 32.
    for (std::int32_t n : {16, 32, 5}) {
        const Bitmap picture = test::TestPicture(n, n, std::uint32_t(n));
        WriteBmp(dir / "square.bmp", picture);
        RenderIcon(dir / "square.bmp", dir / "icon.ico", test::WindowRequest(n, 3));
        EXPECT_EQ(ReadIcon(dir / "icon.ico").color, picture) << n;
    }
}

TEST(Sampling, PicksOnePixelPerIconPixelFromEdgeToEdge)
{
    TempDir dir;
    struct Case {
        std::int32_t width, height, edge;
    };
    // Each case makes at least one axis much larger than the edge. For 33×1000 at edge 32, the
    // first column reads x=33/64=0 and the last reads x=63·33/64=32, the picture's last column. So
    // sampling must reach both edges.
    for (const Case c : {Case{16, 100, 16}, Case{640, 480, 16}, Case{640, 480, 32}, Case{33, 1000, 32}}) {
        const Bitmap picture = test::TestPicture(c.width, c.height, 3);
        WriteBmp(dir / "p.bmp", picture);
        RenderIcon(dir / "p.bmp", dir / "icon.ico", test::WindowRequest(c.edge, 4));
        EXPECT_EQ(ReadIcon(dir / "icon.ico").color, PointSample(picture, c.edge)) << c.width << "x" << c.height;
    }
}

TEST(Sampling, JpegIconsArePointSamplesOfTheFullSizeDecode)
{
    TempDir dir;
    struct Case {
        const char* file;
        const char* djpegOptions;
    };
    // The cases include a truncated file, which must still decode, and a grey photo, whose
    // reference decode needs the grey-level option.
    const Case cases[] = {
        {"jpeg/testorig.jpg", ""},      {"jpeg/testimgint.jpg", ""}, {"jpeg/testimgari.jpg", ""},
        {"jpeg/flower.jpg", ""},        {"jpeg/hopper.jpg", ""},     {"jpeg/truncated_jpeg.jpg", ""},
        {"jpeg/hopper_gray.jpg", test::kDjpegGreyLevels},
    };
    for (const Case& c : cases)
        for (std::int32_t n : {16, 32}) {
            RenderIcon(CorpusFile(c.file), dir / "icon.ico", test::WindowRequest(n, 3));
            EXPECT_EQ(ReadIcon(dir / "icon.ico").color, PointSample(Djpeg(CorpusFile(c.file), c.djpegOptions), n))
                << c.file << " at " << n;
        }
}

TEST(Sampling, GreyscaleGivesAtMost236GreyLevels)
{
    TempDir dir;
    // A 128-pixel edge samples enough of the photo to count its grey levels.
    RenderIcon(CorpusFile("jpeg/hopper_gray.jpg"), dir / "icon.ico", test::WindowRequest(128, 3));
    const Bitmap icon = ReadIcon(dir / "icon.ico").color;
    std::set<int> levels;
    for (int y = 0; y < icon.height(); ++y)
        for (int x = 0; x < icon.width(); ++x) {
            const Rgb c = icon.pixel(x, y);
            // An assertion rather than an expectation, so the test stops at the first coloured
            // pixel instead of counting levels from a colour icon.
            ASSERT_TRUE(c.r == c.g && c.g == c.b);
            levels.insert(c.r);
        }
    EXPECT_LE(levels.size(), 236u);
    // The lower bound catches an icon collapsed to a few levels, which the upper bound alone would
    // accept.
    EXPECT_GT(levels.size(), 100u);
}

TEST(Sampling, CmykPicturesAreConvertedToRgb)
{
    // The same photo, stored once as Adobe CMYK and once as RGB.
    TempDir dir;
    RenderIcon(CorpusFile("jpeg/pil_sample_cmyk.jpg"), dir / "cmyk.ico", test::WindowRequest(32, 3));
    RenderIcon(CorpusFile("jpeg/pil_sample_rgb.jpg"), dir / "rgb.ico", test::WindowRequest(32, 3));
    const Bitmap cmyk = ReadIcon(dir / "cmyk.ico").color;
    const Bitmap rgb = ReadIcon(dir / "rgb.ico").color;
    long total = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const Rgb a = cmyk.pixel(x, y), b = rgb.pixel(x, y);
            total += std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
        }
    EXPECT_LT(total / (32 * 32 * 3), 20) << "mean difference per component";
}

TEST(Choices, SizeAndDepthIndices)
{
    TempDir dir;
    const auto picture = CorpusFile("jpeg/testorig.jpg");
    struct Case {
        std::int32_t sizeIndex, depthIndex;
        std::int32_t edge;
        std::uintmax_t length;
    };
    // Each case pairs a size index and a depth index with an edge and a file length. The edge-5
    // and edge-100 lengths add up as 3 bytes per pixel in rows padded to 4 bytes (5·3=15→16, times
    // 5 rows = 80; 100·3 = 300, times 100 = 30000). A one-bit mask follows with padded rows (5
    // bits→4 bytes times 5 = 20; 100 bits→16 bytes times 100 = 1600).
    for (const Case c : {Case{0, 2, 16, 894}, Case{1, 0, 32, 766}, Case{0, 1, 16, 1406}, Case{1, 3, 32, 4286},
                         Case{5, 2, 5, 22 + 40 + 80 + 20}, Case{100, 2, 100, 22 + 40 + 30000 + 1600}}) {
        const auto out = dir / "icon.ico";
        // The report's result must equal the byte count that actually reached the disk, so both
        // are checked.
        const auto report = RenderIcon(picture, out, IconRequest::FromIndices(c.sizeIndex, c.depthIndex));
        ASSERT_TRUE(report);
        EXPECT_EQ(report->result, std::int32_t(c.length));
        EXPECT_EQ(std::filesystem::file_size(out), c.length);
        EXPECT_EQ(ReadIcon(out).color.width(), c.edge);
    }
    // Depth indices outside the table give no report, and no file is created.
    for (std::int32_t depthIndex : {4, -1, 1000}) {
        EXPECT_FALSE(RenderIcon(picture, dir / "none.ico", IconRequest::FromIndices(0, depthIndex))) << depthIndex;
        EXPECT_FALSE(std::filesystem::exists(dir / "none.ico")) << depthIndex;
    }
}

// Builds the picture for a failure case in dir and returns its path.
using Fixture = std::function<std::filesystem::path(const TempDir&)>;

Fixture Copy(const std::string& corpusFile, const std::string& name)
{
    // The lambda captures by value, so the names outlive the call that built the fixture.
    return [=](const TempDir& dir) {
        std::filesystem::copy_file(CorpusFile(corpusFile), dir / name);
        return dir / name;
    };
}

// The content is written as given, so a string with embedded zero bytes must be built with an
// explicit length, as the metafile cases are.
Fixture Bytes(const std::string& content, const std::string& name)
{
    return [=](const TempDir& dir) {
        test::WriteText(dir / name, content);
        return dir / name;
    };
}

Fixture Picture(std::int32_t width, std::int32_t height, const std::string& name)
{
    return [=](const TempDir& dir) {
        WriteBmp(dir / name, test::TestPicture(width, height));
        return dir / name;
    };
}

// One failure scenario: a fixture that builds the picture, the request, the exact exception type
// and the expected message.
struct FailureCase {
    const char* what;
    Fixture picture;
    IconRequest choice;
    // typeid returns an object of static storage duration, so holding a reference to it is sound.
    const std::type_info& type;
    std::string message; // "%s" stands for the picture's full path
};

TEST(Failures, EachStepFailsWithItsOwnMessage)
{
    const std::string noFile = "Cannot open file \"%s\". No such file or directory";
    // Several cases fix the order of the checks. A missing .png reports its extension, not a
    // missing file, so the extension is judged before opening. A non-JPEG named .jpg with edge
    // 32769 reports the JPEG error, so decoding comes before the size check. A missing depth does
    // not skip the size check.
    const FailureCase cases[] = {
        {"missing picture", [](const TempDir& d) { return d / "gone.jpg"; }, {}, typeid(EFOpenError), noFile},
        {"folder named as a picture", [](const TempDir& d) {
             std::filesystem::create_directory(d / "folder.jpg");
             return d / "folder.jpg";
         }, {}, typeid(EFOpenError), "Cannot open file \"%s\". Is a directory"},
        {"unknown extension", Copy("jpeg/testorig.jpg", "photo.jpe"), {}, typeid(EInvalidGraphic),
         "Unknown picture file extension (.jpe)"},
        {"no extension", Copy("jpeg/testorig.jpg", "photo"), {}, typeid(EInvalidGraphic),
         "Unknown picture file extension (.)"},
        {"unknown extension of a missing file", [](const TempDir& d) { return d / "x.png"; }, {},
         typeid(EInvalidGraphic), "Unknown picture file extension (.png)"},
        {"bitmap named .jpg", Copy("bmp/g/rgb24.bmp", "picture.jpg"), {}, typeid(EJPEG), "JPEG error #53"},
        {"empty .jpg", Bytes("", "picture.jpg"), {}, typeid(EJPEG), "JPEG error #42"},
        {"12-bit JPEG", Copy("jpeg/monkey12.jpg", "m.jpg"), {}, typeid(EJPEG), "JPEG error #15"},
        {"icon", Copy("ico/python.ico", "python.ico"), {}, typeid(EConvertError), "Cannot assign a TIcon to a TBitmap"},
        {"broken icon", Bytes("not an icon", "b.ico"), {}, typeid(EInvalidGraphic), "Icon image is not valid"},
        {"metafile", Bytes(std::string("\xD7\xCD\xC6\x9A", 4) + std::string(40, '\0'), "m.wmf"), {},
         typeid(EConvertError), "Cannot assign a TMetafile to a TBitmap"},
        {"enhanced metafile", Bytes(std::string("\x01\0\0\0", 4) + std::string(36, '\0') + " EMF" + std::string(8, '\0'),
                                    "m.EMF"),
         {}, typeid(EConvertError), "Cannot assign a TMetafile to a TBitmap"},
        {"edge 0", Copy("jpeg/testorig.jpg", "a.jpg"), test::WindowRequest(0, 3), typeid(EInvalidOperation), "Invalid image size"},
        {"edge above 32768", Copy("jpeg/testorig.jpg", "a.jpg"), test::WindowRequest(32769, 3), typeid(EInvalidOperation),
         "Invalid image size"},
        {"too narrow", Picture(15, 100, "n.bmp"), test::WindowRequest(16, 3), typeid(EInvalidOperation), "Invalid image size"},
        {"too small for 32", Picture(31, 31, "s.bmp"), test::WindowRequest(32, 3), typeid(EInvalidOperation), "Invalid image size"},
        {"too small and not a JPEG: the JPEG error wins", Bytes("BM", "tiny.jpg"), test::WindowRequest(32769, 3), typeid(EJPEG),
         "JPEG error #53"},
        {"too small, no depth: still refused", Picture(8, 8, "t.bmp"), test::WindowRequest(16, std::nullopt), typeid(EInvalidOperation),
         "Invalid image size"},
        {"bitmap without BM", Bytes("XX" + std::string(60, '\0'), "x.bmp"), {}, typeid(EInvalidGraphic),
         "Bitmap image is not valid"},
        {"bitmap shorter than its file header", Bytes("BM\x10", "x.bmp"), {}, typeid(EReadError), "Stream read error"},
    };
    // Each case gets its own folder, so one case's files cannot affect another.
    for (const FailureCase& c : cases) {
        TempDir dir;
        const auto picture = c.picture(dir);
        const auto destination = dir / "favicon.ico";
        test::WriteText(destination, "earlier");
        std::string expected = c.message;
        // Only the first "%s" is replaced, by the path exactly as the fixture returned it.
        if (const auto at = expected.find("%s"); at != std::string::npos)
            expected.replace(at, 2, picture.string());
        try {
            RenderIcon(picture, destination, c.choice);
            // A case that does not throw is reported by name. Exceptions outside the Exception
            // hierarchy are not caught here and fail the whole test.
            ADD_FAILURE() << c.what << ": no exception";
        } catch (const Exception& e) {
            // Exact type equality, so a subclass of the expected exception counts as a mismatch.
            EXPECT_EQ(typeid(e), c.type) << c.what;
            EXPECT_EQ(std::string(e.what()), expected) << c.what;
        }
        EXPECT_EQ(ReadBytes(destination), (std::vector<std::uint8_t>{'e', 'a', 'r', 'l', 'i', 'e', 'r'})) << c.what;
    }
}

TEST(PictureKinds, ExtensionsAreMatchedWithoutRegardToCase)
{
    TempDir dir;
    for (const char* name : {"photo.JPG", "photo.Jpeg", "photo.jpeg"}) {
        std::filesystem::copy_file(CorpusFile("jpeg/testorig.jpg"), dir / name);
        // An empty request yields 894 bytes, the same length as size index 0 with depth index 2
        // above.
        ASSERT_TRUE(RenderIcon(dir / name, dir / "icon.ico", {}));
        EXPECT_EQ(std::filesystem::file_size(dir / "icon.ico"), 894u) << name;
    }
}

TEST(JpegCorpus, EveryFileDecodesOrFailsWithAJpegError)
{
    struct Case {
        const char* file;
        int error; // 0: decodes; -1: decodes but is smaller than the icon
    };
    const Case cases[] = {
        {"flower.jpg", 0},       {"flower2.jpg", 0},          {"hopper.jpg", 0},
        {"hopper_16bit_qtables.jpg", 0}, {"hopper_gray.jpg", 0}, {"icc-after-SOF.jpg", -1},
        {"jpeg_ff00_header.jpg", 0}, {"junk_jpeg_header.jpg", 0}, {"monkey12.jpg", 15},
        {"pil_sample_cmyk.jpg", 0}, {"pil_sample_rgb.jpg", 0}, {"rgb.jpg", 0},
        {"testimgari.jpg", 0},   {"testimgint.jpg", 0},       {"testorig.jpg", 0},
        {"truncated_app14.jpg", 0}, {"truncated_jpeg.jpg", 0},
    };
    TempDir dir;
    for (const Case& c : cases) {
        const auto out = dir / "icon.ico";
        // Each file starts with no icon left from the previous case; removing a missing file is
        // not an error.
        std::filesystem::remove(out);
        try {
            RenderIcon(CorpusFile(std::string("jpeg/") + c.file), out, test::WindowRequest(32, 4));
            // A decode that succeeds where an error was expected fails here.
            EXPECT_EQ(c.error, 0) << c.file;
            EXPECT_EQ(ReadIcon(out).color.width(), 32) << c.file;
        } catch (const EJPEG& e) {
            EXPECT_EQ(e.code(), c.error) << c.file;
        } catch (const EInvalidOperation& e) {
            EXPECT_EQ(c.error, -1) << c.file << ": " << e.what();
        } catch (const Exception& e) {
            ADD_FAILURE() << c.file << ": " << e.what();
        }
    }
}

TEST(IntermediateJpeg, IsWhatCjpegMakesOfTheSamePixels)
{
    TempDir dir;
    // The 97×61 and 1×1 cases test odd sizes and the smallest picture, not only the 16×16 square.
    for (const auto& [width, height] : {std::pair{97, 61}, std::pair{16, 16}, std::pair{1, 1}}) {
        const Bitmap picture = test::TestPicture(width, height, 11);
        WriteBmp(dir / "p.bmp", picture);
        test::WriteBytes(dir / "p.ppm", test::EncodePpm(picture));
        ConvertBmpToJpeg(dir / "p.bmp", dir / "ours");
        ASSERT_EQ(test::RunCommand("cjpeg -quality 90 -dct float -outfile " + test::Quote(dir / "cjpeg.jpg") + " " +
                                   test::Quote(dir / "p.ppm")),
                  0);
        // The comparison is byte for byte against cjpeg at quality 90 with the float DCT, run on a
        // PPM of the same pixels.
        EXPECT_EQ(ReadBytes(dir / "ours.jpg"), ReadBytes(dir / "cjpeg.jpg")) << width << "x" << height;
    }
}

TEST(IntermediateJpeg, AnEmptyBitmapGivesAnEmptyFile)
{
    TempDir dir;
    test::WriteText(dir / "empty.bmp", "");
    // An empty bitmap does not throw here; it yields an empty JPEG.
    ConvertBmpToJpeg(dir / "empty.bmp", dir / "out");
    EXPECT_EQ(std::filesystem::file_size(dir / "out.jpg"), 0u);
}

TEST(IntermediateJpeg, ACreateFailureNamesTheFile)
{
    TempDir dir;
    WriteBmp(dir / "p.bmp", test::TestPicture(4, 4));
    try {
        ConvertBmpToJpeg(dir / "p.bmp", dir / "missing" / "out");
        ADD_FAILURE();
    } catch (const EFCreateError& e) {
        // The message names the full output path, including the appended ".jpg".
        EXPECT_EQ(std::string(e.what()),
                  "Cannot create file \"" + (dir / "missing" / "out.jpg").string() + "\". No such file or directory");
    }
}

TEST(IconRequest, BitmapsAreRenderedFromTheirJpegReEncoding)
{
    TempDir dir;
    ScratchFolder scratch;
    const Bitmap picture = test::TestPicture(64, 48, 5);
    // The upper-case extension must still take the bitmap route.
    WriteBmp(dir / "photo.BMP", picture);
    ASSERT_TRUE(RunIconRequest(dir / "photo.BMP", dir / "icon.ico", test::WindowRequest(32, 3), scratch));

    // The intermediate JPEG stays, and the icon is its point samples.
    const auto intermediate = IntermediateJpegBase(scratch).string() + ".jpg";
    ASSERT_TRUE(std::filesystem::exists(intermediate));
    EXPECT_EQ(ReadIcon(dir / "icon.ico").color, PointSample(Djpeg(intermediate), 32));
    // This proves the icon was sampled from the re-encoded JPEG and not from the original pixels.
    EXPECT_NE(ReadIcon(dir / "icon.ico").color, PointSample(picture, 32)) << "JPEG at quality 90 is lossy";
}

TEST(IconRequest, AnEmptyBitmapFailsAsAnEmptyJpeg)
{
    TempDir dir;
    ScratchFolder scratch;
    test::WriteText(dir / "empty.bmp", "");
    try {
        RunIconRequest(dir / "empty.bmp", dir / "icon.ico", {}, scratch);
        ADD_FAILURE();
    } catch (const EJPEG& e) {
        // Code 42 is the same error as an empty .jpg in the failure table, so the empty
        // intermediate fails like an empty JPEG.
        EXPECT_EQ(e.code(), 42);
    }
    EXPECT_EQ(std::filesystem::file_size(IntermediateJpegBase(scratch).string() + ".jpg"), 0u);
    // The failure comes before any icon file is created.
    EXPECT_FALSE(std::filesystem::exists(dir / "icon.ico"));
}

TEST(IconRequest, AFailedConversionLeavesTheEarlierIntermediateJpeg)
{
    TempDir dir;
    ScratchFolder scratch;
    WriteBmp(dir / "good.bmp", test::TestPicture(20, 20));
    // The default request has edge 16, so a 20×20 picture succeeds and leaves an intermediate to
    // compare against.
    RunIconRequest(dir / "good.bmp", dir / "icon.ico", {}, scratch);
    const auto intermediate = IntermediateJpegBase(scratch).string() + ".jpg";
    const auto before = ReadBytes(intermediate);

    test::WriteText(dir / "bad.bmp", "XX not a bitmap at all");
    // This bitmap is rejected before the conversion writes anything, so the earlier intermediate
    // stays byte for byte.
    EXPECT_THROW(RunIconRequest(dir / "bad.bmp", dir / "icon.ico", {}, scratch), EInvalidGraphic);
    EXPECT_EQ(ReadBytes(intermediate), before);

    // A failure after the conversion leaves the new intermediate JPEG.
    WriteBmp(dir / "small.bmp", test::TestPicture(8, 8));
    // An 8×8 picture is converted and then fails the size check, so the intermediate has changed
    // by the time of the error.
    EXPECT_THROW(RunIconRequest(dir / "small.bmp", dir / "icon.ico", {}, scratch), EInvalidOperation);
    EXPECT_NE(ReadBytes(intermediate), before);
}

TEST(IconRequest, TheScratchFolderIsPrivateAndComesBackWhenRemoved)
{
    TempDir dir;
    ScratchFolder scratch;
    const auto first = scratch.path();
    // Of all permission bits, only owner read, write and execute may be set.
    EXPECT_EQ(std::filesystem::status(first).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    // The folder is removed behind the object's back; the next request must recreate it at the
    // same path.
    std::filesystem::remove_all(first);
    WriteBmp(dir / "p.bmp", test::TestPicture(20, 20));
    EXPECT_TRUE(RunIconRequest(dir / "p.bmp", dir / "icon.ico", {}, scratch));
    EXPECT_TRUE(std::filesystem::is_directory(scratch.path()));
}

TEST(ExistingFiles, OnlyRegularFilesCount)
{
    TempDir dir;
    test::WriteText(dir / "file.jpg", "x");
    std::filesystem::create_directory(dir / "folder.jpg");
    EXPECT_TRUE(NamesExistingFile((dir / "file.jpg").string()));
    EXPECT_FALSE(NamesExistingFile((dir / "folder.jpg").string()));
    EXPECT_FALSE(NamesExistingFile((dir / "none.jpg").string()));
    EXPECT_FALSE(NamesExistingFile(""));
    // A character device is not a regular file, so it does not count even though it exists.
    EXPECT_FALSE(NamesExistingFile("/dev/null"));
}

TEST(ExceptionDisplay, AddsAFullStopAfterALetterOrDigit)
{
    struct Case {
        const char* message;
        const char* shown;
    };
    // The cases show the rule: a full stop is added unless the message is empty or ends in "!",
    // ".", ")", "," or a space. It is still added after "?", ":" and "/".
    for (const Case c : {Case{"Invalid image size", "Invalid image size."}, Case{"JPEG error #53", "JPEG error #53."},
                         Case{"Program error!", "Program error!"}, Case{"Done.", "Done."}, Case{"Why?", "Why?."},
                         Case{"List:", "List:."}, Case{"(x)", "(x)"}, Case{"a,", "a,"}, Case{"ends in space ", "ends in space "},
                         Case{"", ""}, Case{"path/", "path/."}})
        EXPECT_EQ(DisplayText(c.message), c.shown) << c.message;
}

} // namespace
} // namespace bqw

namespace bqw {
namespace {

TEST(Failures, MessagesNameTheFileByItsFullPath)
{
    TempDir dir;
    const std::filesystem::path previous = std::filesystem::current_path();
    // Moves into the temporary folder so the relative paths below resolve inside it.
    std::filesystem::current_path(dir.path());
    try {
        // The folder "sub" does not exist. The expected message drops "sub/..", so the reported
        // path is the lexically normalised full path, not the name as given.
        RenderIcon("sub/../gone.jpg", "icon.ico", {});
        ADD_FAILURE();
    } catch (const EFOpenError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Cannot open file \"" + (std::filesystem::current_path() / "gone.jpg").string() +
                      "\". No such file or directory");
    }
    // Restores the working directory so later tests resolve relative paths as before.
    std::filesystem::current_path(previous);
}

} // namespace
} // namespace bqw
