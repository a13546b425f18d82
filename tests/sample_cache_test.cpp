// The samples a render keeps for the next one: a render from them writes the
// bytes of a render that decodes, and they are taken again only for the same
// path whose file is unchanged; failures are never kept.
#include "TestSupport.h"

#include "base/Exceptions.h"
#include "render/IconRequest.h"
#include "render/SampleCache.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <utility>

namespace bqw {
namespace {

using test::CorpusFile;
using test::ReadBytes;
using test::TempDir;

// What a request ends in: the icon file's bytes, or the failure's message.
struct Outcome {
    std::string failure;
    std::vector<std::uint8_t> bytes;
    friend bool operator==(const Outcome&, const Outcome&) = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& outcome)
{
    return out << (outcome.failure.empty() ? std::to_string(outcome.bytes.size()) + " bytes" : outcome.failure);
}

template <class Request>
Outcome OutcomeOf(const std::filesystem::path& destination, Request&& request)
{
    std::filesystem::remove(destination);
    try {
        request();
        return {"", std::filesystem::exists(destination) ? ReadBytes(destination) : std::vector<std::uint8_t>()};
    } catch (const Exception& e) {
        return {e.what(), {}};
    }
}

TEST(SampleCache, ACachedRequestWritesTheBytesOfOneThatDecodesAtEverySizeAndDepth)
{
    TempDir dir;
    // 16 pixels fit, 32 do not.
    test::WriteBytes(dir / "small.bmp", test::EncodeBmp24(test::TestPicture(20, 24, 3)));
    const std::filesystem::path pictures[] = {
        CorpusFile("jpeg/testorig.jpg"),   CorpusFile("jpeg/testimgint.jpg"), CorpusFile("jpeg/hopper_gray.jpg"),
        CorpusFile("bmp/g/rgb24.bmp"),     dir / "small.bmp",
    };
    for (const auto& picture : pictures) {
        ScratchFolder scratch;
        ScratchFolder plainScratch;
        SampleCache cache;
        // Twice round every choice: after the first request, all come from the cache.
        for (int round = 0; round < 2; ++round)
            for (std::int32_t size = 0; size < 2; ++size)
                for (std::int32_t depth = 0; depth < 4; ++depth) {
                    SCOPED_TRACE(picture.string() + " size " + std::to_string(size) + " depth " +
                                 std::to_string(depth) + " round " + std::to_string(round));
                    const IconRequest choice = IconRequest::FromIndices(size, depth);
                    const Outcome cached = OutcomeOf(dir / "cached.ico", [&] {
                        RunIconRequest(picture, dir / "cached.ico", choice, scratch, cache);
                    });
                    const Outcome plain = OutcomeOf(dir / "plain.ico", [&] {
                        RunIconRequest(picture, dir / "plain.ico", choice, plainScratch);
                    });
                    EXPECT_EQ(cached, plain);
                    EXPECT_EQ(plain.failure.empty(), picture != dir / "small.bmp" || size == 0) << plain;
                }
    }
}

// A source that counts the decodes that the cache asks for.
struct Decodes {
    int count = 0;
    std::function<std::filesystem::path()> of(const std::filesystem::path& file)
    {
        return [this, file] {
            ++count;
            return file;
        };
    }
};

// The samples that a decode of file gives at edge.
std::optional<RgbaImage> Fresh(const std::filesystem::path& file, std::int64_t edge)
{
    return SampleIcons(file, test::WindowRequest(edge, 3)).images.front();
}

TEST(SampleCache, OnlyTheSamePathOfAnUnchangedFileIsTakenAgain)
{
    TempDir dir;
    const auto picture = dir / "p.bmp";
    const auto write = [&](std::uint32_t seed) {
        test::WriteBytes(picture, test::EncodeBmp24(test::TestPicture(40, 36, seed)));
    };
    write(1);
    std::filesystem::create_hard_link(picture, dir / "link.bmp");

    // Rewrites the file in place with new pixels of the same size and puts its
    // modification time back: only the change time tells. Repeated until the
    // clock has moved on, should the two writes fall into one tick.
    const auto changeTime = [&] {
        struct stat st{};
        EXPECT_EQ(::stat(picture.c_str(), &st), 0);
        return std::pair(st.st_ctim.tv_sec, st.st_ctim.tv_nsec);
    };
    const auto rewriteKeepingTheModificationTime = [&] {
        struct stat st{};
        ASSERT_EQ(::stat(picture.c_str(), &st), 0);
        const auto before = changeTime();
        for (int attempt = 0; attempt < 200 && changeTime() == before; ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(attempt == 0 ? 0 : 5));
            write(std::uint32_t(10 + attempt));
            const timespec times[2] = {st.st_atim, st.st_mtim};
            ASSERT_EQ(::utimensat(AT_FDCWD, picture.c_str(), times, 0), 0);
        }
        ASSERT_NE(changeTime(), before);
    };

    struct Step {
        std::string what;
        std::function<void()> change;
        std::filesystem::path path;
        std::int64_t edge;
        bool decodes;
    };
    const std::vector<Step> steps = {
        {"first render", [] {}, picture, 16, true},
        {"other size", [] {}, picture, 32, false},
        {"back to the first size", [] {}, picture, 16, false},
        {"touched: modification time a nanosecond on",
         [&] {
             struct stat st{};
             ASSERT_EQ(::stat(picture.c_str(), &st), 0);
             timespec times[2] = {st.st_atim, st.st_mtim};
             times[1].tv_nsec = (times[1].tv_nsec + 1) % 1000000000;
             ASSERT_EQ(::utimensat(AT_FDCWD, picture.c_str(), times, 0), 0);
         },
         picture, 32, true},
        {"rewritten in place, same size and modification time", rewriteKeepingTheModificationTime, picture, 16,
         true},
        {"replaced by another file", [&] {
             test::WriteBytes(dir / "new.bmp", test::EncodeBmp24(test::TestPicture(40, 36, 7)));
             std::filesystem::rename(dir / "new.bmp", picture);
         },
         picture, 16, true},
        {"unchanged since", [] {}, picture, 32, false},
        {"grown", [&] { test::WriteBytes(picture, test::EncodeBmp24(test::TestPicture(41, 36, 8))); }, picture, 32,
         true},
        {"another name of a file (a hard link)", [] {}, dir / "link.bmp", 16, true},
        {"the first name again: only one picture is kept", [] {}, picture, 16, true},
        {"an edge the lists do not offer is decoded alone", [] {}, picture, 5, true},
        {"and leaves the kept samples", [] {}, picture, 32, false},
    };

    SampleCache cache;
    Decodes decodes;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        const int before = decodes.count;
        const std::optional<RgbaImage> samples = cache.samples(step.path, step.edge, decodes.of(step.path));
        EXPECT_EQ(decodes.count - before, step.decodes ? 1 : 0);
        ASSERT_TRUE(samples);
        EXPECT_EQ(samples, Fresh(step.path, step.edge));
    }
}

TEST(SampleCache, WhatFailsOrCannotBeStatedIsDecodedEveryTime)
{
    TempDir dir;
    test::WriteText(dir / "text.jpg", "not a picture");
    test::WriteBytes(dir / "small.bmp", test::EncodeBmp24(test::TestPicture(20, 24)));
    test::WriteBytes(dir / "good.bmp", test::EncodeBmp24(test::TestPicture(40, 40)));

    SampleCache cache;
    Decodes decodes;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const int before = decodes.count;
        try {
            cache.samples(dir / "text.jpg", 16, decodes.of(dir / "text.jpg"));
            ADD_FAILURE() << "a text file decodes";
        } catch (const EJPEG& e) {
            EXPECT_EQ(std::string(e.what()), "JPEG error #53");
        }
        EXPECT_EQ(decodes.count - before, 1);
    }

    // A picture too small for 32 pixels decodes well: what it has is kept.
    decodes.count = 0;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(cache.samples(dir / "small.bmp", 32, decodes.of(dir / "small.bmp")), std::nullopt);
        EXPECT_EQ(cache.samples(dir / "small.bmp", 16, decodes.of(dir / "small.bmp")), Fresh(dir / "small.bmp", 16));
    }
    EXPECT_EQ(decodes.count, 1);

    // A path whose stat fails (as for a bitmap whose intermediate JPEG is what
    // decodes) has no identity to keep the samples under.
    decodes.count = 0;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(cache.samples(dir / "gone.bmp", 16, decodes.of(dir / "good.bmp")), Fresh(dir / "good.bmp", 16));
    EXPECT_EQ(decodes.count, 3);
}

} // namespace
} // namespace bqw
