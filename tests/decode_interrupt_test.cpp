// SIGINT while a picture decodes: every decoding loop looks for the caught
// signal, so the decoder stops with EInterrupted at the next row (or, inside
// libjpeg's reading of a progressive picture's scans, at its next piece of
// input) and hands over nothing more. Each case runs in a child process, whose
// noted signal cannot be taken back.
#include "DecodeBombs.h"
#include "TestSupport.h"

#include "graphics/BmpReader.h"
#include "base/Interrupts.h"
#include "graphics/JpegDecoder.h"
#include "graphics/PngDecoder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>

namespace bqw {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using namespace test::bombs;

enum class Raise { BeforeDecoding, AtTheFirstRow };

enum Result { kStopped = 0, kNotStopped = 1, kRowsAfterTheSignal = 2, kOtherFailure = 3, kNoChild = 4 };

// Decodes every row in a child that catches interrupts and raises SIGINT as
// told; the child's exit status is the Result.
int DecodeInterrupted(const std::function<std::unique_ptr<PictureDecoder>()>& open, Raise raise)
{
    const pid_t child = ::fork();
    if (child < 0)
        return kNoChild;
    if (child == 0) {
        int result = kNotStopped;
        int rowsAfter = 0;
        try {
            CatchInterrupts();
            const auto decoder = open();
            if (raise == Raise::BeforeDecoding)
                std::raise(SIGINT);
            bool raised = raise == Raise::BeforeDecoding;
            decoder->decode(AllRows(decoder->height()), [&](std::int32_t, const std::uint8_t*) {
                if (raised)
                    ++rowsAfter;
                raised = true;
                std::raise(SIGINT);
            });
        } catch (const EInterrupted& e) {
            result = e.signal() != SIGINT ? kOtherFailure : rowsAfter > 0 ? kRowsAfterTheSignal : kStopped;
        } catch (...) {
            result = kOtherFailure;
        }
        ::_exit(result);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : kNoChild;
}

TEST(DecodeInterrupts, EveryDecodingLoopStopsAtTheNextRow)
{
    TempDir dir;
    test::WriteBytes(dir / "plain.png", Png({.width = 64, .height = 4096}));
    test::WriteBytes(dir / "interlaced.png", Png({.width = 64, .height = 4096, .interlaced = true}));
    test::WriteBytes(dir / "plain.bmp", test::EncodeBmp24(test::TestPicture(64, 64)));
    Bytes runs;
    for (int y = 0; y < 2000; ++y)
        runs.insert(runs.end(), {64, 9, 0, 0});
    test::WriteBytes(dir / "rle.bmp", Rle8Bitmap(64, 2000, runs));
    test::WriteBytes(dir / "progressive.jpg", ProgressiveScans(1024, 1024, 50));
    struct Case {
        const char* what;
        std::function<std::unique_ptr<PictureDecoder>()> open;
        Raise raise;
    };
    const Case cases[] = {
        {"PNG rows", [&] { return std::make_unique<PngDecoder>(dir / "plain.png"); }, Raise::AtTheFirstRow},
        {"interlaced PNG passes", [&] { return std::make_unique<PngDecoder>(dir / "interlaced.png"); },
         Raise::BeforeDecoding},
        {"bitmap rows", [&] { return std::make_unique<BmpFileReader>(dir / "plain.bmp"); }, Raise::AtTheFirstRow},
        {"RLE bitmap rows", [&] { return std::make_unique<BmpFileReader>(dir / "rle.bmp"); }, Raise::AtTheFirstRow},
        {"RLE bitmap commands", [&] { return std::make_unique<BmpFileReader>(dir / "rle.bmp"); },
         Raise::BeforeDecoding},
        {"JPEG rows", [] { return std::make_unique<JpegDecoder>(test::CorpusFile("jpeg/testorig.jpg")); },
         Raise::AtTheFirstRow},
        {"progressive JPEG scans", [&] { return std::make_unique<JpegDecoder>(dir / "progressive.jpg"); },
         Raise::BeforeDecoding},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecodeInterrupted(c.open, c.raise), kStopped) << c.what;
}

} // namespace
} // namespace bqw
