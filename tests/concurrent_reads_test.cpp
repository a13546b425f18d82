// The open dialog's pane reads pictures on a worker thread of its own while
// the window renders its preview on the GUI thread: the decoders and the
// request must share nothing that one thread changes under the other. CI runs
// this under ThreadSanitizer; without it, the results are still checked
// against one-thread runs.
#include "TestSupport.h"

#include "graphics/BmpReader.h"
#include "base/FileData.h"
#include "graphics/JpegDecoder.h"
#include "render/IconRequest.h"

#include <gtest/gtest.h>

#include <thread>

namespace bqw {
namespace {

using test::CorpusFile;
using test::ReadBytes;
using test::TempDir;

// What the pane's worker does with a picture: the bitmap whole, or the JPEG's
// header check and a full decode, as a digest of its rows.
std::uint64_t PaneRead(const std::filesystem::path& picture)
{
    std::uint64_t digest = 1469598103934665603u;
    const auto mix = [&](const std::uint8_t* bytes, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i)
            digest = (digest ^ bytes[i]) * 1099511628211u;
    };
    if (picture.extension() == ".bmp") {
        const Bitmap bitmap = ReadBmp(ReadWholeFile(picture));
        for (std::int32_t y = 0; y < bitmap.height(); ++y)
            mix(bitmap.rowData(y), std::size_t(bitmap.width()) * 3);
        return digest;
    }
    JpegDecoder decoder(picture);
    CheckJpegHeaderSize(std::uint64_t(decoder.width()), std::uint64_t(decoder.height()),
                        std::filesystem::file_size(picture));
    decoder.decode(AllRows(decoder.height()),
                   [&](std::int32_t, const std::uint8_t* row) { mix(row, std::size_t(decoder.width()) * 3); });
    return digest;
}

TEST(ConcurrentReads, ThePanesReadsBesideTheWindowsRequestsGiveWhatEachGivesAlone)
{
    const std::filesystem::path pictures[] = {CorpusFile("jpeg/testorig.jpg"), CorpusFile("jpeg/hopper_gray.jpg"),
                                              CorpusFile("bmp/g/rgb24.bmp"), CorpusFile("bmp/g/pal8rle.bmp")};
    std::vector<std::uint64_t> alone;
    for (const auto& picture : pictures)
        alone.push_back(PaneRead(picture));
    TempDir dir;
    ScratchFolder soloScratch;
    std::vector<std::vector<std::uint8_t>> icons;
    for (const auto& picture : pictures) {
        RunIconRequest(picture, dir / "alone.ico", {}, soloScratch);
        icons.push_back(ReadBytes(dir / "alone.ico"));
    }

    constexpr int kRounds = 3;
    std::vector<std::uint64_t> seen(std::size(pictures) * kRounds);
    std::thread pane([&] {
        for (int round = 0; round < kRounds; ++round)
            for (std::size_t i = 0; i < std::size(pictures); ++i)
                seen[std::size_t(round) * std::size(pictures) + i] = PaneRead(pictures[i]);
    });
    ScratchFolder scratch;
    SampleCache cache;
    for (int round = 0; round < kRounds; ++round)
        for (std::size_t i = 0; i < std::size(pictures); ++i) {
            RunIconRequest(pictures[i], dir / "preview.ico", test::WindowRequest(round % 2 == 0 ? 16 : 32, 3), scratch,
                           cache);
            if (round % 2 == 0) {
                EXPECT_EQ(ReadBytes(dir / "preview.ico"), icons[i]) << pictures[i];
            }
        }
    pane.join();
    for (std::size_t k = 0; k < seen.size(); ++k)
        EXPECT_EQ(seen[k], alone[k % std::size(pictures)]) << pictures[k % std::size(pictures)];
}

} // namespace
} // namespace bqw
