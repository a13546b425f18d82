// Which files of a set the folder already holds byte for byte.
#include "render/UnchangedFiles.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using namespace bqw;
namespace fs = std::filesystem;

TEST(UnchangedFiles, OnlyAFileWithExactlyTheBytesIsUnchanged)
{
    test::TempDir dir;
    const std::vector<std::uint8_t> bytes(100'000, 7); // more than one chunk
    std::vector<std::uint8_t> lastDiffers = bytes;
    lastDiffers.back() = 8;
    test::WriteBytes(dir / "same.png", bytes);
    test::WriteBytes(dir / "other.png", lastDiffers);
    test::WriteBytes(dir / "longer.png", [&] { auto b = bytes; b.push_back(7); return b; }());
    test::WriteBytes(dir / "target.png", bytes);
    fs::create_symlink("target.png", dir / "link.png");
    fs::create_directory(dir / "folder.png");
    ASSERT_EQ(mkfifo((dir / "fifo.png").c_str(), 0600), 0);
    test::WriteBytes(dir / "empty.txt", {});

    std::vector<NamedContent> files;
    for (const char* name : {"same.png", "other.png", "longer.png", "link.png", "folder.png", "fifo.png", "missing.png"})
        files.push_back({name, bytes});
    files.push_back({"empty.txt", {}});
    EXPECT_EQ(UnchangedFiles(dir.path(), files), (std::set<std::string>{"same.png", "link.png", "empty.txt"}));
    EXPECT_TRUE(UnchangedFiles(dir / "no-such-folder", files).empty());

    // The stage of a killed save: the next save takes the folder back first, so nothing there counts as kept.
    fs::create_directory(dir / ".brightquillwerk-set");
    EXPECT_TRUE(UnchangedFiles(dir.path(), files).empty());
}

} // namespace
