// Reading a bitmap file row by row gives what reading it whole gives: the same
// pixels, or the same failure, for every bitmap of the corpus.
#include "TestSupport.h"

#include "graphics/BmpReader.h"
#include "base/Exceptions.h"

#include <gtest/gtest.h>

#include <typeinfo>

namespace bqw {
namespace {

// The outcome of a read: the pixels, or the failure's type and message.
struct Outcome {
    Bitmap pixels;
    std::string failure;
};

Outcome Whole(const std::filesystem::path& path)
{
    try {
        return {ReadBmp(test::ReadBytes(path)), ""};
    } catch (const Exception& e) {
        return {{}, std::string(typeid(e).name()) + ": " + e.what()};
    }
}

Outcome Streamed(const std::filesystem::path& path)
{
    try {
        BmpFileReader reader(path);
        Bitmap bitmap(reader.width(), reader.height());
        std::int32_t y = 0;
        reader.decode(AllRows(reader.height()), [&](std::int32_t, const std::uint8_t* rgb) {
            std::copy(rgb, rgb + 3 * std::size_t(bitmap.width()), bitmap.rowData(y++));
        });
        EXPECT_EQ(y, bitmap.height()) << path;
        return {bitmap, ""};
    } catch (const Exception& e) {
        return {{}, std::string(typeid(e).name()) + ": " + e.what()};
    }
}

TEST(BmpStreaming, EveryCorpusBitmapReadsAlikeWholeAndRowByRow)
{
    int files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(test::CorpusFile("bmp"))) {
        if (entry.path().extension() != ".bmp")
            continue;
        ++files;
        const Outcome whole = Whole(entry.path());
        const Outcome streamed = Streamed(entry.path());
        EXPECT_EQ(streamed.failure, whole.failure) << entry.path();
        EXPECT_TRUE(streamed.pixels == whole.pixels) << entry.path();
    }
    EXPECT_GT(files, 60);
}

TEST(BmpStreaming, TruncatedAndEmptyFiles)
{
    test::TempDir dir;
    auto bytes = test::EncodeBmp24(test::TestPicture(9, 7));
    test::WriteBytes(dir / "empty.bmp", {});
    BmpFileReader empty(dir / "empty.bmp");
    EXPECT_EQ(empty.width(), 0);
    EXPECT_EQ(empty.height(), 0);

    bytes.resize(bytes.size() - 30);
    test::WriteBytes(dir / "cut.bmp", bytes);
    EXPECT_THROW(BmpFileReader{dir / "cut.bmp"}, EReadError);
    EXPECT_THROW(BmpFileReader{dir / "missing.bmp"}, EFOpenError);
}

} // namespace
} // namespace bqw
