// The PNG decoder on PngSuite: every colour type and bit depth decodes to the
// pixels that ImageMagick reads from the same file, interlaced twins to the
// same pixels as their plain twins, and the same bytes in memory as the file;
// damaged copies fail with EPNG.
#include "PngChunks.h"
#include "TestSupport.h"

#include "base/Exceptions.h"
#include "graphics/PngDecoder.h"

#include <gtest/gtest.h>

namespace bqw {
namespace {

using test::ChunkLength;
using test::CorpusFile;
using test::FindChunk;
using test::FixCrc;
using test::Put32Be;
using test::TempDir;
using Bytes = std::vector<std::uint8_t>;

// One decoded picture. rgba holds the rows in order, four bytes per pixel and width * 4 bytes per
// row.
struct Decoded {
    std::int32_t width = 0;
    std::int32_t height = 0;
    Bytes rgba;
};

Decoded Decode(const std::filesystem::path& path)
{
    // The constructor takes the path, and width() and height() are read from it before any row is
    // decoded.
    PngDecoder decoder(path);
    Decoded d{decoder.width(), decoder.height(), {}};
    // Counts rows as they arrive. Each callback must carry the next row number, so rows come once
    // each, from top to bottom.
    std::int32_t expected = 0;
    decoder.decode(AllRows(d.height), [&](std::int32_t y, const std::uint8_t* rgba) {
        EXPECT_EQ(y, expected++);
        // The width is widened to size_t before multiplying; a 32-pixel row adds 128 bytes.
        d.rgba.insert(d.rgba.end(), rgba, rgba + std::size_t(d.width) * 4);
    });
    EXPECT_EQ(expected, d.height);
    return d;
}

// ImageMagick's reading of the file as 8-bit r, g, b, a, its values as stored:
// it would take a gAMA of 1.0 for linear light and convert to sRGB.
Bytes Reference(const std::filesystem::path& path)
{
    TempDir dir;
    // Writes raw 8-bit r, g, b, a bytes with no header into a file in the temporary directory,
    // quoting both paths for the shell.
    const int status = test::RunCommand("convert " + test::Quote(path) + " -set colorspace sRGB -depth 8 " +
                                        test::Quote("rgba:" + (dir / "ref").string()));
    // A failed convert throws, which fails the test for that file rather than comparing against
    // nothing.
    if (status != 0)
        throw std::runtime_error("convert failed on " + path.string());
    return test::ReadBytes(dir / "ref");
}

std::vector<std::filesystem::path> SuiteFiles()
{
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(test::CorpusDir() / "png"))
        if (entry.path().extension() == ".png")
            files.push_back(entry.path());
    // directory_iterator gives no set order, so sorting keeps the files and their trace labels in
    // the same order on every run.
    std::sort(files.begin(), files.end());
    return files;
}

TEST(PngDecoder, EverySuiteFileDecodesToTheReferencePixels)
{
    const auto files = SuiteFiles();
    // Guards against an empty or partial corpus, where the loop would pass without checking
    // anything.
    ASSERT_GE(files.size(), 60u);
    for (const auto& file : files) {
        SCOPED_TRACE(file.filename().string());
        const Bytes bytes = test::ReadBytes(file);
        // Byte 24 is the IHDR bit depth: 8 signature bytes, then the chunk's 4-byte length and
        // 4-byte type, then the 4-byte width and height.
        const int bitDepth = bytes.at(24);
        const Decoded d = Decode(file);
        EXPECT_EQ(d.width, 32);
        EXPECT_EQ(d.height, 32);
        EXPECT_EQ(DecodePng(bytes).rgba, d.rgba) << "from memory";
        const Bytes reference = Reference(file);
        // Checks the size first, so the loop below reads within both buffers.
        ASSERT_EQ(d.rgba.size(), reference.size());
        // 16-bit samples: ours keeps the high byte, ImageMagick rounds.
        const int tolerance = bitDepth == 16 ? 1 : 0;
        int worst = 0;
        for (std::size_t i = 0; i < reference.size(); ++i)
            worst = std::max(worst, std::abs(int(d.rgba[i]) - int(reference[i])));
        EXPECT_LE(worst, tolerance);
    }
}

TEST(PngDecoder, InterlacedTwinsGiveTheSamePixels)
{
    for (const auto& file : SuiteFiles()) {
        const std::string name = file.filename().string();
        // A file whose name starts with 'i' is paired with the file of the same name without that
        // letter. If that file is absent, Decode throws and the test fails.
        if (name[0] != 'i')
            continue;
        SCOPED_TRACE(name);
        const Decoded interlaced = Decode(file);
        const Decoded plain = Decode(file.parent_path() / name.substr(1));
        EXPECT_EQ(interlaced.rgba, plain.rgba);
    }
}

TEST(PngDecoder, TransparencyComesThrough)
{
    // tRNS on a palette (ftbbn3p08: transparent background), grey+alpha and RGBA.
    for (const char* name : {"ftbbn3p08.png", "ftbbn0g04.png", "basn4a08.png", "basn6a16.png"}) {
        const Decoded d = Decode(CorpusFile(std::string("png/") + name));
        bool seeThrough = false;
        // Looks at the alpha byte of every pixel; one fully transparent pixel is enough.
        for (std::size_t i = 3; i < d.rgba.size(); i += 4)
            seeThrough = seeThrough || d.rgba[i] == 0;
        EXPECT_TRUE(seeThrough) << name;
    }
    const Decoded opaque = Decode(CorpusFile("png/basn2c08.png"));
    for (std::size_t i = 3; i < opaque.rgba.size(); i += 4)
        ASSERT_EQ(opaque.rgba[i], 255);
}


TEST(PngDecoder, DamagedFilesFailClearly)
{
    const Bytes good = test::ReadBytes(CorpusFile("png/basn6a08.png"));
    // Offsets are where a chunk begins, at its length field, so its data starts 8 bytes later and
    // its CRC follows the data.
    const std::size_t idat = FindChunk(good, "IDAT");
    const std::size_t iend = FindChunk(good, "IEND");
    // IHDR follows the 8-byte signature. Its 13 data bytes hold the width at 0, the height at 4
    // and the colour type at 9, so its CRC starts at ihdr + 8 + 13.
    constexpr std::size_t ihdr = 8;
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
        std::string message;
    };
    // An empty message accepts any text that starts with "PNG error: ".
    const Case cases[] = {
        {"empty", [](Bytes& b) { b.clear(); }, "PNG error: end of file"},
        {"cut in the signature", [](Bytes& b) { b.resize(5); }, "PNG error: end of file"},
        {"not a PNG", [](Bytes& b) { b[1] = 'X'; }, "PNG error: invalid signature"},
        {"cut in the header", [](Bytes& b) { b.resize(20); }, "PNG error: end of file"},
        {"cut in the image data", [&](Bytes& b) { b.resize(idat + 100); }, "PNG error: end of file"},
        {"cut before IEND", [&](Bytes& b) { b.resize(iend); }, "PNG error: end of file"},
        {"bad CRC in the header", [](Bytes& b) { b[ihdr + 8 + 13] ^= 1; }, "PNG error: invalid chunk checksum"},
        {"bad CRC of the image data", [&](Bytes& b) { b[idat + 8 + ChunkLength(b, idat)] ^= 1; },
         "PNG error: invalid chunk checksum"},
        // The damage reaches zlib before the chunk's end, where its CRC is checked.
        {"image data altered", [&](Bytes& b) { b[idat + 8 + 20] ^= 0x40; }, "PNG error: IDAT stream error"},
        {"image data altered, CRC fixed",
         [&](Bytes& b) {
             b[idat + 8 + 20] ^= 0x40;
             // Fixing the CRC after the change lets the checksum pass, so the failure must come
             // from the image data itself.
             FixCrc(b, idat);
         },
         ""},
        {"chunk length past the end", [&](Bytes& b) { Put32Be(b, idat, 0x7FFFFFF0u); }, ""},
        {"width 0",
         [](Bytes& b) {
             Put32Be(b, ihdr + 8, 0);
             FixCrc(b, ihdr);
         },
         "PNG error: invalid image width"},
        {"wider than rows are kept",
         [](Bytes& b) {
             Put32Be(b, ihdr + 8, 0x7FFFFFFF);
             FixCrc(b, ihdr);
         },
         "PNG error: image width exceeds user limit"},
        {"bad colour type",
         [](Bytes& b) {
             // 5 is not a PNG colour type; the valid ones are 0, 2, 3, 4 and 6.
             b[ihdr + 8 + 9] = 5;
             FixCrc(b, ihdr);
         },
         "PNG error: invalid color type"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bytes = good;
        c.damage(bytes);
        test::WriteBytes(dir / "damaged.png", bytes);
        // The file, and the same bytes in memory.
        for (const auto& decode : std::initializer_list<std::function<void()>>{
                 [&] { Decode(dir / "damaged.png"); }, [&] { DecodePng(bytes); }}) {
            try {
                decode();
                ADD_FAILURE() << "decoded";
            } catch (const EPNG& e) {
                if (c.message.empty())
                    EXPECT_EQ(std::string(e.what()).rfind("PNG error: ", 0), 0u) << e.what();
                else
                    EXPECT_EQ(std::string(e.what()), c.message);
            }
        }
    }
}

TEST(PngDecoder, FilesThatCannotBeOpenedFailAsTheOtherLoaders)
{
    TempDir dir;
    // A directory with a .png name: opening it must fail the same way as opening a missing file.
    std::filesystem::create_directory(dir / "folder.png");
    EXPECT_THROW(PngDecoder(dir / "none.png"), EFOpenError);
    EXPECT_THROW(PngDecoder(dir / "folder.png"), EFOpenError);
}

} // namespace
} // namespace bqw
