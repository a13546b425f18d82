// Icons of several sizes in one file, and PNG transparency in the icon: the
// bytes of each image against the one-image icon, the 256 x 256 image as a
// PNG and damaged ones, the directory, the masks and alpha at every depth,
// and real readers (ImageMagick, Pillow) listing every size and reading the
// PNG image.
#include "DecodeBombs.h"
#include "PngChunks.h"
#include "TestSupport.h"

#include "base/Exceptions.h"
#include "graphics/PngEncoder.h"
#include "icons/DepthCodes.h"
#include "icons/IcoReader.h"
#include "icons/IcoWriter.h"
#include "render/IconRequest.h"

#include <gtest/gtest.h>

namespace bqw {
namespace {

using test::CorpusFile;
using test::ReadBytes;
using test::TempDir;
using Bytes = std::vector<std::uint8_t>;

// Reads four bytes starting at at as a little-endian unsigned number, the byte order the icon
// format uses for its sizes and offsets; bytes 16 00 00 00 give 22. The caller must keep at + 3
// inside b.
std::uint32_t Le32(const Bytes& b, std::size_t at)
{
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}

// A 40 x 40 logo: an opaque disc, a half-transparent ring, clear corners.
RgbaImage Logo()
{
    // The pixel list starts empty and is filled row by row, four bytes per pixel in red, green,
    // blue, alpha order, so pixel (x, y) lands at (y * 40 + x) * 4, the index the transparency
    // test reads back.
    RgbaImage logo{40, 40, {}};
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 40; ++x) {
            // Squared distance from the centre (20, 20), so the rings need no square root: radius
            // 12 is 144, 16 is 256, 18 is 324.
            const int d2 = (x - 20) * (x - 20) + (y - 20) * (y - 20);
            // Alpha is 255 inside radius 12, 100 out to 16, 200 out to 18, and 0 beyond. The two
            // ring values lie on either side of 128, so the bitmap depths must mask the inner ring
            // and keep the outer one; the corner (0, 0) has d2 = 800 and stays clear.
            const std::uint8_t alpha = d2 < 144 ? 255 : d2 < 256 ? 100 : d2 < 324 ? 200 : 0;
            // Red runs from 200 to 239 and green from 0 to 234, so no channel wraps past 255.
            logo.rgba.insert(logo.rgba.end(), {std::uint8_t(200 + x), std::uint8_t(6 * y), 90, alpha});
        }
    }
    return logo;
}

// A 300 x 300 logo: a gradient disc whose edge fades out, a white bar, clear corners.
RgbaImage BigLogo()
{
    // Laid out like Logo but 300 x 300, so a 256 x 256 icon is scaled down from it.
    RgbaImage logo{300, 300, {}};
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 300; ++x) {
            const int d2 = (x - 150) * (x - 150) + (y - 150) * (y - 150);
            // Opaque inside radius 120. Between radius 120 and 140, alpha falls as d2 grows: from
            // 255 at d2 = 14400 down to 8 just inside 19600 (5199 / 21 = 247). For example, radius
            // 130 gives 255 - 2500 / 21 = 136. Beyond 140 the pixel is clear. The fade gives the
            // PNG many partial alphas to carry.
            const std::uint8_t alpha = d2 < 120 * 120 ? 255 : d2 < 140 * 140 ? std::uint8_t(255 - (d2 - 14400) / 21) : 0;
            // The white bar covers x from 131 to 169 and y from 81 to 219.
            const bool bar = x > 130 && x < 170 && y > 80 && y < 220;
            logo.rgba.insert(logo.rgba.end(), {std::uint8_t(bar ? 255 : 60 + x / 2), std::uint8_t(bar ? 255 : 40 + y / 3),
                                               std::uint8_t(bar ? 255 : 200), alpha});
        }
    return logo;
}

// The eight bytes that open every PNG file, as the PNG standard fixes them.
const std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// In a file of several sizes the 256 x 256 image is an 8-bit RGBA PNG of
// exactly what the one-image icon's bitmap shows, read back into the same
// fields; the smaller images stay bitmaps and the one-image icon a bitmap.
TEST(IconSet, A256ImageBesideOthersIsAPngOfWhatItsBitmapShows)
{
    TempDir dir;
    ScratchFolder scratch;
    const RgbaImage logo = BigLogo();
    test::WriteBytes(dir / "logo.png", test::EncodePngRgba(logo.width, logo.height, logo.rgba));
    // Depth codes 0 to 4. Whatever the code, the 256 image is expected as an 8-bit RGBA PNG, while
    // its entry's bitCount records the code's depth.
    for (const std::uint8_t depthCode : std::initializer_list<std::uint8_t>{0, 1, 2, 3, 4}) {
        SCOPED_TRACE("depth code " + std::to_string(depthCode));
        const std::vector<Icon> icons =
            test::RenderIcons(dir / "logo.png", test::CommandRequest({16, 32, 48, 256}, depthCode, Filter::Box), scratch);
        ASSERT_GT(WriteIconSetFile((dir / "set.ico").string(), icons, depthCode).result, 0);
        // The same 256 icon written alone gives the bitmap that the PNG image must match.
        ASSERT_GT(test::WriteOneIcon((dir / "one.ico").string(), icons[3], depthCode).result, 0);
        const Bytes set = ReadBytes(dir / "set.ico");
        const IcoFile file = ReadIco(set);
        const IcoImage bitmap = ReadIco(ReadBytes(dir / "one.ico")).images.at(0);
        ASSERT_EQ(file.images.size(), 4u);
        for (std::size_t k = 0; k < 3; ++k)
            EXPECT_FALSE(file.images[k].png) << k;
        EXPECT_FALSE(bitmap.png);

        const IcoImage& png = file.images[3];
        ASSERT_TRUE(png.png);
        const IcoEntry& e = png.entry;
        // A width or height byte of 0 stands for 256, which a byte cannot hold; the colour count
        // is 0 as well.
        EXPECT_EQ(e.width, 0);
        EXPECT_EQ(e.height, 0);
        EXPECT_EQ(e.colorCount, 0);
        EXPECT_EQ(e.reserved, 0);
        EXPECT_EQ(e.planes, 1);
        EXPECT_EQ(e.bitCount, DepthOfCode(depthCode).bits);
        // The PNG is the last image: its offset plus its size reaches the file's end exactly, so
        // data below holds only the PNG.
        EXPECT_EQ(std::size_t(e.imageOffset) + e.bytesInResource, set.size());
        const Bytes data(set.begin() + long(e.imageOffset), set.end());
        EXPECT_TRUE(std::equal(std::begin(kPngSignature), std::end(kPngSignature), data.begin()));
        // After the 8-byte signature come the IHDR chunk's length and type, then a width and a
        // height of four bytes each. So byte 24 is the bit depth and byte 25 the colour type,
        // where type 6 is truecolour with alpha.
        EXPECT_EQ(data.at(24), 8) << "bit depth";
        EXPECT_EQ(data.at(25), 6) << "colour type";
        // Far smaller than the bitmap it stands for.
        EXPECT_LT(e.bytesInResource * 3, bitmap.entry.bytesInResource);

        // The decoded pixels, and below them every field the reader fills, match the bitmap's, so
        // a reader sees no difference between the two encodings. This includes the header, which
        // for the PNG the reader must fill with the bitmap's values.
        EXPECT_EQ(IcoImagePixels(png), IcoImagePixels(bitmap));
        EXPECT_EQ(png.color, bitmap.color);
        EXPECT_EQ(png.mask, bitmap.mask);
        EXPECT_EQ(png.alpha, bitmap.alpha);
        EXPECT_EQ(png.header.width, bitmap.header.width);
        EXPECT_EQ(png.header.height, bitmap.header.height);
        EXPECT_EQ(png.header.bitCount, bitmap.header.bitCount);
    }
}

// An icon file of one 256 x 256 image given as a PNG file: its directory,
// its entry and the data.
Bytes IconOfPng(const Bytes& png)
{
    // A six-byte directory (reserved 0, type 1, one image), then the entry's first eight bytes:
    // width and height 0 for 256, colour count 0, reserved 0, one plane, 32 bits. The entry's size
    // and offset follow as four-byte little-endian numbers. The offset is 22, just past directory
    // and entry, where the PNG is appended.
    Bytes file{0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 1, 0, 32, 0};
    test::bombs::PutLe(file, png.size(), 4);
    test::bombs::PutLe(file, 22, 4);
    file.insert(file.end(), png.begin(), png.end());
    return file;
}

TEST(IconReader, DamagedPngImagesAreRefusedClearly)
{
    const RgbaImage logo = BigLogo();
    // Takes the first 256 * 256 pixels of the big logo's data as a 256 x 256 image. Its rows no
    // longer line up with the logo's, which does not matter for a PNG that only has to decode.
    const Bytes good = EncodePng(RgbaImage{256, 256, Bytes(logo.rgba.begin(), logo.rgba.begin() + 256 * 256 * 4)},
                                 PngColours::Rgba);
    // The undamaged PNG must read, so each failure below comes from its damage alone.
    ASSERT_EQ(IcoImagePixels(ReadIco(IconOfPng(good)).images.at(0)).rgba.size(), 256u * 256 * 4);
    // Adds 8 to FindChunk's position, taken as the start of the IDAT chunk's data past its length
    // and type fields.
    const std::size_t idatData = test::FindChunk(good, "IDAT") + 8;
    struct Case {
        const char* what;
        Bytes file;
        std::string message; // its start
    };
    Bytes altered = good;
    // One flipped bit inside the compressed data leaves the chunk's length and type intact. The
    // failure must therefore come from decoding, and only the prefix "PNG error: " is required.
    altered.at(idatData + 40) ^= 0x10;
    Bytes pastTheEnd = IconOfPng(good);
    // Byte 14 is the low byte of the entry's size (6 bytes of directory plus 8 into the entry).
    // One more makes the entry reach one byte past the file's end, which must be refused with the
    // reader's own message rather than a PNG error.
    pastTheEnd.at(14) += 1; // the entry's size
    // The cut-short and signature-only cases build the directory from the shortened data, so the
    // entry's size agrees with it and the end of file is met inside the PNG decoder. The bomb's
    // header declares 60000 x 60000 pixels and must be refused by size.
    const Case cases[] = {
        {"cut short", IconOfPng(Bytes(good.begin(), good.end() - 100)), "PNG error: end of file"},
        {"the signature alone", IconOfPng(Bytes(good.begin(), good.begin() + 8)), "PNG error: end of file"},
        {"image data altered", IconOfPng(altered), "PNG error: "},
        // A few hundred bytes that claim 3.6 billion pixels.
        {"a header far larger than its data", IconOfPng(test::bombs::Png({60000, 60000, false, false, 0})),
         "The picture is too large: "},
        {"an entry past the file's end", pastTheEnd, "Icon image is not valid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            ReadIco(c.file);
            // Reached only if ReadIco returned. An exception of any other type escapes the catch
            // and fails the test.
            ADD_FAILURE() << "read";
        } catch (const Exception& e) {
            // rfind(message, 0) returns 0 only when the text starts with message, so only the
            // start of each message is fixed.
            EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
        }
    }
}

TEST(IconReader, AThirtyTwoBitImageOfNoAlphaShowsItsMask)
{
    IcoImage image;
    // A 32-bit image whose alpha is zero everywhere is read as having no alpha. The mask decides
    // instead: a set bit gives alpha 0 and a clear bit gives 255.
    image.header.bitCount = 32;
    image.color = Bitmap(2, 1);
    image.color.fill({10, 20, 30});
    image.mask = Bitmap(2, 1, Bitmap::Format::Mono);
    image.mask.setBit(0, 0, true);
    image.alpha = {0, 0};
    EXPECT_EQ(IcoImagePixels(image).rgba, (Bytes{10, 20, 30, 0, 10, 20, 30, 255}));
    // Once any alpha byte is non-zero, the alpha is used as it stands: the second pixel reads 7
    // although its mask bit is clear.
    image.alpha = {0, 7};
    EXPECT_EQ(IcoImagePixels(image).rgba, (Bytes{10, 20, 30, 0, 10, 20, 30, 7}));
}

TEST(IconSet, EachImageHoldsTheBytesOfTheOneImageIcon)
{
    TempDir dir;
    ScratchFolder scratch;
    const RgbaImage logo = Logo();
    test::WriteBytes(dir / "logo.png", test::EncodePngRgba(logo.width, logo.height, logo.rgba));
    // Edge 1 is the smallest icon and 40 the picture's own size, so scaling down and no scaling
    // are both covered.
    const std::vector<std::int64_t> edges{1, 16, 32, 40};
    for (const std::uint8_t depthCode : std::initializer_list<std::uint8_t>{0, 1, 2, 3, 4}) {
        SCOPED_TRACE("depth code " + std::to_string(depthCode));
        const std::vector<Icon> icons = test::RenderIcons(dir / "logo.png", test::CommandRequest(edges, depthCode, Filter::Box), scratch);
        const WriteReport report = WriteIconSetFile((dir / "set.ico").string(), icons, depthCode);
        const Bytes set = ReadBytes(dir / "set.ico");
        // On success the result is the number of bytes written.
        ASSERT_EQ(report.result, std::int32_t(set.size()));
        // Reserved 0, type 1 for icons, and an image count of 4, each two bytes little-endian.
        ASSERT_EQ(Bytes(set.begin(), set.begin() + 6), (Bytes{0, 0, 1, 0, 4, 0}));
        // Images start after the 6-byte directory and one 16-byte entry per icon: 6 + 16 * 4 = 70.
        std::size_t expectedOffset = 6 + 16 * icons.size();
        for (std::size_t k = 0; k < icons.size(); ++k) {
            ASSERT_EQ(test::WriteOneIcon((dir / "one.ico").string(), icons[k], depthCode).result > 0, true);
            const Bytes one = ReadBytes(dir / "one.ico");
            const std::size_t entry = 6 + 16 * k;
            // The entry as in the one-image file, but for the image's offset.
            EXPECT_EQ(Bytes(set.begin() + long(entry), set.begin() + long(entry) + 12), Bytes(one.begin() + 6, one.begin() + 18));
            // Bytes 12 to 15 of an entry hold the image's offset, and bytes 8 to 11 its size.
            EXPECT_EQ(Le32(set, entry + 12), expectedOffset);
            const std::size_t size = Le32(set, entry + 8);
            // Each image's bytes equal the one-image file from offset 22, where its single image
            // starts.
            EXPECT_EQ(Bytes(set.begin() + long(expectedOffset), set.begin() + long(expectedOffset + size)),
                      Bytes(one.begin() + 22, one.end()));
            // Images follow one another in entry order with no gap, so the next offset is this one
            // plus this size.
            expectedOffset += size;
        }
        // Nothing follows the last image.
        EXPECT_EQ(expectedOffset, set.size());
        EXPECT_EQ(ReadIco(set).images.size(), icons.size());
    }
}

TEST(IconSet, TheEdge256IsStoredAsZeroAndFailuresKeepTheCodes)
{
    TempDir dir;
    ScratchFolder scratch;
    // A 300 x 260 picture: neither side is 256, so the 256 icon is scaled on both axes.
    const Bitmap picture = test::TestPicture(300, 260, 5);
    test::WriteBytes(dir / "big.bmp", test::EncodeBmp24(picture));
    const std::vector<Icon> icons = test::RenderIcons(dir / "big.bmp", test::CommandRequest({16, 32, 48, 256}, 3, Filter::Point), scratch);
    ASSERT_GT(WriteIconSetFile((dir / "set.ico").string(), icons, 3).result, 0);
    const IcoFile file = ReadIco(ReadBytes(dir / "set.ico"));
    ASSERT_EQ(file.images.size(), 4u);
    // The 256 edge is stored as byte 0 in the entry.
    EXPECT_EQ(file.images[3].entry.width, 0);
    EXPECT_EQ(file.images[3].entry.height, 0);
    EXPECT_EQ(file.images[3].header.width, 256);
    // The header's height counts image and mask, 2 * 256 = 512. The 256 image here is a PNG, whose
    // header the reader fills as for a bitmap.
    EXPECT_EQ(file.images[3].header.height, 512);
    EXPECT_EQ(file.images[2].entry.width, 48);
    // Failures keep the one-image file's codes; nothing is written.
    EXPECT_EQ(WriteIconSetFile("a.i", icons, 3).result, -1);
    // An empty icon list gives -2: there is no icon.
    EXPECT_EQ(WriteIconSetFile((dir / "none.ico").string(), {}, 3).result, -2);
    EXPECT_FALSE(std::filesystem::exists(dir / "none.ico"));
}

TEST(Transparency, AlphaAt32BitsAndTheMaskAtEveryDepth)
{
    TempDir dir;
    ScratchFolder scratch;
    const RgbaImage logo = Logo();
    test::WriteBytes(dir / "logo.png", test::EncodePngRgba(logo.width, logo.height, logo.rgba));
    for (const std::uint8_t depthCode : std::initializer_list<std::uint8_t>{0, 1, 2, 3, 4}) {
        SCOPED_TRACE("depth code " + std::to_string(depthCode));
        // At 40 x 40 with the point filter every icon pixel is its picture pixel.
        const std::vector<Icon> icons = test::RenderIcons(dir / "logo.png", test::CommandRequest({40}, depthCode, Filter::Point), scratch);
        ASSERT_GT(WriteIconSetFile((dir / "t.ico").string(), icons, depthCode).result, 0);
        const IcoImage image = ReadIco(ReadBytes(dir / "t.ico")).images.at(0);
        for (int y = 0; y < 40; ++y) {
            for (int x = 0; x < 40; ++x) {
                // The source pixel for (x, y); with the point filter at the picture's own 40 x 40,
                // each icon pixel is exactly this one.
                const std::uint8_t* p = &logo.rgba[std::size_t((y * 40 + x) * 4)];
                const std::uint8_t alpha = p[3];
                if (depthCode == 4) {
                    // At 32 bits the alpha is kept exactly, and the mask marks only fully clear
                    // pixels, so the ring of alpha 100 stays unmasked.
                    ASSERT_EQ(image.alpha.at(std::size_t(y * 40 + x)), alpha);
                    ASSERT_EQ(image.mask.bit(x, y), alpha == 0);
                    ASSERT_EQ(image.color.pixel(x, y), (Rgb{p[0], p[1], p[2]}));
                } else {
                    // Below 32 bits the mask is the alpha cut at 128: the ring of alpha 100 is
                    // masked and the ring of alpha 200 shown.
                    ASSERT_EQ(image.mask.bit(x, y), alpha < 128) << x << "," << y;
                    if (alpha < 128) {
                        // Masked pixels are black in the colour bitmap.
                        ASSERT_EQ(image.color.pixel(x, y), kBlack);
                    } else if (depthCode == 3) {
                        ASSERT_EQ(image.color.pixel(x, y), (Rgb{p[0], p[1], p[2]}));
                    }
                }
            }
        }
    }
}

TEST(Transparency, OpaquePngsGiveAnAllZeroMaskAndTheWindowRefusesPng)
{
    TempDir dir;
    ScratchFolder scratch;
    const std::vector<Icon> icons =
        test::RenderIcons(CorpusFile("png/basn2c08.png"), test::CommandRequest({16, 32}, 4, Filter::Box), scratch);
    for (const Icon& icon : icons) {
        // A freshly made mono bitmap of the same size has all bits zero, so no pixel of an opaque
        // picture is masked.
        EXPECT_EQ(*icon.mask, Bitmap(icon.mask->width(), icon.mask->height(), Bitmap::Format::Mono));
        // An opaque picture gives alpha 255 everywhere.
        EXPECT_EQ(icon.alpha, std::vector<std::uint8_t>(icon.alpha.size(), 255));
    }
    // The window's request knows no PNG.
    try {
        // The window's request with a .png input must throw EInvalidGraphic with exactly this text
        // and leave no output file behind.
        RunIconRequest(CorpusFile("png/basn2c08.png"), dir / "w.ico", test::WindowRequest(16, 3), scratch);
        ADD_FAILURE() << "the window's request took a PNG";
    } catch (const EInvalidGraphic& e) {
        EXPECT_STREQ(e.what(), "Unknown picture file extension (.png)");
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "w.ico"));
}

// ImageMagick and Pillow read the file and find every size, smallest first as
// written; Pillow also finds the alpha of the 32-bit images.
TEST(RealClients, ImageMagickAndPillowListEverySize)
{
    TempDir dir;
    ScratchFolder scratch;
    const RgbaImage logo = Logo();
    test::WriteBytes(dir / "logo.png", test::EncodePngRgba(logo.width, logo.height, logo.rgba));
    // Depth codes 1, 3 and 4 give 4, 24 and 32 bits, so outside readers meet transparency both by
    // mask and by alpha.
    for (const std::uint8_t depthCode : std::initializer_list<std::uint8_t>{1, 3, 4}) {
        const std::vector<Icon> icons = test::RenderIcons(dir / "logo.png", test::CommandRequest({16, 32, 40}, depthCode, Filter::Box), scratch);
        ASSERT_GT(WriteIconSetFile((dir / "favicon.ico").string(), icons, depthCode).result, 0);
        std::string output;
        // identify prints one line per image. A non-zero exit status fails the test and shows the
        // tool's output.
        ASSERT_EQ(test::RunCommand("identify -format '%wx%h\\n' " + test::Quote(dir / "favicon.ico"), &output), 0) << output;
        EXPECT_EQ(output, "16x16\n32x32\n40x40\n");
        // Pillow lists the sizes in info["sizes"]. Setting im.size before load picks the 16 x 16
        // image, and getpixel reads its corner, which Logo leaves at alpha 0.
        const std::string pillow =
            "/usr/bin/python3 -c 'import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
            "print(sorted(im.info[\"sizes\"])); im.size = (16, 16); im.load(); print(im.mode, im.getpixel((0, 0)))' ";
        ASSERT_EQ(test::RunCommand(pillow + test::Quote(dir / "favicon.ico"), &output), 0) << output;
        // The corner is clear: alpha 0 at 32 bits, the mask at the others.
        EXPECT_EQ(output, "[(16, 16), (32, 32), (40, 40)]\nRGBA (0, 0, 0, 0)\n");
    }
}

// ImageMagick reads the 256 x 256 PNG image of a file of several sizes as
// the same pixels as the bitmap of a one-image icon.
TEST(RealClients, ImageMagickReadsThePngImageAsTheBitmap)
{
    TempDir dir;
    ScratchFolder scratch;
    const RgbaImage logo = BigLogo();
    test::WriteBytes(dir / "logo.png", test::EncodePngRgba(logo.width, logo.height, logo.rgba));
    // Depth codes 2 to 4. The PNG image is RGBA whatever the depth, so only the bitmap side
    // changes between runs.
    for (const std::uint8_t depthCode : std::initializer_list<std::uint8_t>{2, 3, 4}) {
        SCOPED_TRACE("depth code " + std::to_string(depthCode));
        const std::vector<Icon> icons =
            test::RenderIcons(dir / "logo.png", test::CommandRequest({16, 256}, depthCode, Filter::Box), scratch);
        ASSERT_GT(WriteIconSetFile((dir / "set.ico").string(), icons, depthCode).result, 0);
        ASSERT_GT(test::WriteOneIcon((dir / "one.ico").string(), icons[1], depthCode).result, 0);
        std::string output;
        ASSERT_EQ(test::RunCommand("identify -format '%m %wx%h\\n' " + test::Quote(dir / "set.ico"), &output), 0) << output;
        // %m names each image's format: the 16 image is a bitmap and the 256 image a PNG.
        EXPECT_EQ(output, "ICO 16x16\nPNG 256x256\n");
        // "set.ico[1]" selects the second image in ImageMagick's frame syntax. Both images are
        // converted to raw 8-bit RGBA with no header, so the two files compare byte for byte.
        for (const auto& [ico, rgba] : {std::pair{dir / "set.ico[1]", dir / "png.rgba"}, std::pair{dir / "one.ico", dir / "bmp.rgba"}})
            ASSERT_EQ(test::RunCommand("convert " + test::Quote(ico) + " -depth 8 " + test::Quote("rgba:" + rgba.string()), &output), 0) << output;
        EXPECT_EQ(ReadBytes(dir / "png.rgba"), ReadBytes(dir / "bmp.rgba"));
        // 256 * 256 pixels of four bytes each, so the comparison covers the whole image.
        EXPECT_EQ(ReadBytes(dir / "png.rgba").size(), 256u * 256 * 4);
    }
}

} // namespace
} // namespace bqw
