// Pictures that are not what they say: sizes a header declares but the file
// does not hold, the BMP Suite's bad files and the JPEG corpus's odd ones,
// paths that are no regular file, and the pictures that once hung or took
// gigabytes (found by the fuzzers and by these tables).
//
// Each request runs in a child process, so that a hang or a crash is reported
// rather than stopping the suite. It must end in an icon or in a bqw::Exception
// with a message, within seconds, and with memory that does not grow with what
// a header claims: the child's address space is capped (except under
// AddressSanitizer, whose shadow memory needs terabytes of it) and its peak
// resident memory is measured.
#include "TestSupport.h"
#include "base/Sanitizers.h"

#include "graphics/BmpReader.h"
#include "base/Exceptions.h"
#include "icons/IcoReader.h"
#include "icons/WriteFailureMessage.h"
#include "render/FileChecks.h"
#include "render/IconRequest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <iostream>
#include <poll.h>
#include <set>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <typeinfo>
#include <unistd.h>

namespace bqw {
namespace {

using test::CorpusFile;
using test::RenderIcon;
using test::ReadBytes;
using test::TempDir;
using Bytes = std::vector<std::uint8_t>;

// What one request may take. A whole 65500 x 65500 picture is 12 GB; a few rows
// of it are a few MB. The sanitizers' shadow memory and quarantine need more,
// and a loaded machine more time.
constexpr double kSeconds = kSanitized ? 30 : 5;
constexpr long kMegabytes = kSanitized ? 1024 : 256;

// libjpeg's JERR_OUT_OF_MEMORY: an allocation failed against the cap.
constexpr int kJpegOutOfMemory = 54;

struct Ending {
    enum Kind { Done, Failure, OtherException, OutOfMemory, Crashed, TimedOut };
    Kind kind = Crashed;
    std::string type; // of the exception
    std::string message;
    double seconds = 0;
    long megabytes = 0; // peak resident memory above what the child started with
};

std::string Describe(const Ending& e)
{
    static const char* const kinds[] = {"done", "failure", "other exception", "out of memory", "crashed",
                                        "timed out"};
    std::ostringstream text;
    text << kinds[e.kind];
    if (!e.type.empty())
        text << " (" << e.type << ": " << e.message << ")";
    text << " after " << e.seconds << " s, " << e.megabytes << " MB";
    return text.str();
}

// The first two fields of /proc/self/statm, in KB: address space and resident.
std::pair<long, long> MemoryKb()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    const long page = ::sysconf(_SC_PAGESIZE) / 1024;
    return {size * page, resident * page};
}

// Runs work in a child process and reports how it ended.
Ending RunBounded(const std::function<void()>& work)
{
    int channel[2];
    if (::pipe(channel) != 0)
        throw std::runtime_error("pipe failed");
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::close(channel[0]);
        const auto [addressKb, residentKb] = MemoryKb();
        if (!kSanitized) {
            const rlimit cap{rlim_t(addressKb + kMegabytes * 1024) * 1024, rlim_t(addressKb + kMegabytes * 1024) * 1024};
            ::setrlimit(RLIMIT_AS, &cap);
        }
        std::string kind = "0", type, message;
        try {
            work();
        } catch (const EJPEG& e) {
            kind = e.code() == kJpegOutOfMemory ? "3" : "1";
            type = typeid(e).name();
            message = e.what();
        } catch (const Exception& e) {
            kind = "1";
            type = typeid(e).name();
            message = e.what();
        } catch (const std::bad_alloc& e) {
            kind = "3";
            type = typeid(e).name();
        } catch (const std::exception& e) {
            kind = "2";
            type = typeid(e).name();
            message = e.what();
        }
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        const std::string report = kind + "\n" + std::to_string((usage.ru_maxrss - residentKb) / 1024) + "\n" + type +
                                   "\n" + message;
        [[maybe_unused]] const ssize_t n = ::write(channel[1], report.data(), report.size());
        ::_exit(0);
    }

    ::close(channel[1]);
    std::string report;
    bool timedOut = false;
    for (;;) {
        const auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        pollfd readable{channel[0], POLLIN, 0};
        const int left = int((kSeconds - elapsed) * 1000);
        if (left <= 0 || ::poll(&readable, 1, left) == 0) {
            timedOut = true;
            break;
        }
        char buffer[4096];
        const ssize_t n = ::read(channel[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        report.append(buffer, std::size_t(n));
    }
    ::close(channel[0]);
    if (timedOut)
        ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);

    Ending ending;
    ending.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (timedOut) {
        ending.kind = Ending::TimedOut;
        return ending;
    }
    std::istringstream fields(report);
    int kind = 0;
    if (!WIFEXITED(status) || !(fields >> kind >> ending.megabytes)) {
        ending.kind = Ending::Crashed;
        return ending;
    }
    fields.ignore(1);
    std::getline(fields, ending.type);
    std::getline(fields, ending.message, '\0');
    ending.kind = Ending::Kind(kind);
    return ending;
}

void ExpectQuick(const Ending& e, const std::string& what)
{
    EXPECT_LT(e.seconds, kSeconds) << what << ": " << Describe(e);
    EXPECT_LT(e.megabytes, kMegabytes) << what << ": " << Describe(e);
}

// The icon request at edge pixels; a write that fails is an error here.
std::function<void()> Request(const std::filesystem::path& picture, const std::filesystem::path& icon,
                              std::int32_t edge)
{
    return [=] {
        ScratchFolder scratch;
        const auto report = RunIconRequest(picture, icon, test::WindowRequest(edge, 3), scratch);
        if (!report || report->result <= 0)
            throw std::runtime_error("the icon was not written");
    };
}

void ExpectIcon(const std::filesystem::path& icon, std::int32_t edge, const std::string& what)
{
    const IcoFile file = ReadIco(ReadBytes(icon));
    ASSERT_EQ(file.images.size(), 1u) << what;
    EXPECT_EQ(file.images[0].color.width(), edge) << what;
    EXPECT_EQ(file.images[0].color.height(), edge) << what;
}

// ---- Files built here ----

void Put16(Bytes& out, std::uint32_t v)
{
    out.push_back(std::uint8_t(v));
    out.push_back(std::uint8_t(v >> 8));
}

void Put32(Bytes& out, std::uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// A bitmap file: 40-byte header, a grey colour table of `colours` entries, data.
Bytes Bmp(std::int32_t width, std::int32_t height, std::uint16_t bits, std::uint32_t compression,
          std::uint32_t colours, const Bytes& data)
{
    Bytes out = {'B', 'M'};
    const std::uint32_t offBits = 54 + 4 * colours;
    Put32(out, offBits + std::uint32_t(data.size()));
    Put32(out, 0);
    Put32(out, offBits);
    Put32(out, 40);
    Put32(out, std::uint32_t(width));
    Put32(out, std::uint32_t(height));
    Put16(out, 1);
    Put16(out, bits);
    Put32(out, compression);
    Put32(out, std::uint32_t(data.size()));
    Put32(out, 2835);
    Put32(out, 2835);
    Put32(out, colours);
    Put32(out, 0);
    for (std::uint32_t i = 0; i < colours; ++i) {
        const auto v = std::uint8_t(i * 255 / std::max(colours - 1, 1u));
        out.insert(out.end(), {v, v, v, 0});
    }
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

Bytes Repeat(const Bytes& part, int times, const Bytes& end = {})
{
    Bytes out;
    for (int i = 0; i < times; ++i)
        out.insert(out.end(), part.begin(), part.end());
    out.insert(out.end(), end.begin(), end.end());
    return out;
}

// A 16 x 16 JPEG as cjpeg makes it with the given options.
Bytes Cjpeg(const std::string& options)
{
    return test::Cjpeg(test::TestPicture(16, 16, 9), options);
}

// The offset of the frame header's marker.
std::size_t FrameHeader(const Bytes& jpeg)
{
    for (std::size_t at = 2; at + 4 <= jpeg.size();) {
        const std::uint8_t marker = jpeg.at(at + 1);
        if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2 || marker == 0xC9 || marker == 0xCA)
            return at;
        at += 2 + (std::size_t(jpeg.at(at + 2)) << 8 | jpeg.at(at + 3));
    }
    throw std::runtime_error("no frame header");
}

// The JPEG with the sizes in its frame header replaced (big-endian, height first).
Bytes WithFrameSize(Bytes jpeg, std::uint16_t width, std::uint16_t height)
{
    const std::size_t at = FrameHeader(jpeg);
    jpeg.at(at + 5) = std::uint8_t(height >> 8);
    jpeg.at(at + 6) = std::uint8_t(height);
    jpeg.at(at + 7) = std::uint8_t(width >> 8);
    jpeg.at(at + 8) = std::uint8_t(width);
    return jpeg;
}

// Up to the end of the frame header.
Bytes CutAfterFrameHeader(Bytes jpeg)
{
    const std::size_t at = FrameHeader(jpeg);
    jpeg.resize(at + 2 + (std::size_t(jpeg.at(at + 2)) << 8 | jpeg.at(at + 3)));
    return jpeg;
}

struct DeclaredSizeCase {
    const char* what;
    const char* name;
    std::function<Bytes()> file;
    const std::type_info* failure; // nothing: an icon
    std::string message;           // empty: any
};

TEST(DeclaredSizes, AHeaderClaimingMoreThanTheFileHoldsEndsQuickly)
{
    const Bytes rle8Runs = Repeat({16, 1, 0, 0}, 40, {0, 1}); // 40 rows in a picture of 16
    const DeclaredSizeCase cases[] = {
        {"24-bit, 100000 x 100000 in 100 bytes", "x.bmp", [] { return Bmp(100000, 100000, 24, 0, 0, Bytes(46)); },
         &typeid(EPictureTooLarge), "The picture is too large: 100000 x 100000 pixels, more than 268435456 pixels"},
        {"24-bit, 12000 x 12000 in 100 bytes", "x.bmp", [] { return Bmp(12000, 12000, 24, 0, 0, Bytes(46)); },
         &typeid(EReadError), "Stream read error"},
        {"8-bit, 16000 x 16000 in 2 KB", "x.bmp", [] { return Bmp(16000, 16000, 8, 0, 256, Bytes(1000)); },
         &typeid(EReadError), "Stream read error"},
        {"RLE8, 100000 x 100000 in 100 bytes", "x.bmp", [] { return Bmp(100000, 100000, 8, 1, 2, Bytes(38)); },
         &typeid(EPictureTooLarge), ""},
        {"RLE8, 5000 x 5000 in 4 bytes of runs", "x.bmp", [] { return Bmp(5000, 5000, 8, 1, 2, {0, 0, 0, 1}); },
         &typeid(EPictureTooLarge),
         "The picture is too large: 5000 x 5000 pixels in 4 bytes of RLE bitmap data; above 16777216 pixels it "
         "takes a byte per 16"},
        // What an RLE header may claim without the data to fill it is capped
        // at 16 Mi pixels.
        {"RLE4, 4096 x 4096 ended at once: a black picture", "x.bmp",
         [] { return Bmp(4096, 4096, 4, 2, 16, {0, 1}); }, nullptr, ""},
        {"RLE8 runs on past the top row", "x.bmp", [=] { return Bmp(16, 16, 8, 1, 2, rle8Runs); }, nullptr, ""},
        {"RLE8 runs past the right edge", "x.bmp",
         [] { return Bmp(16, 16, 8, 1, 2, Repeat({255, 1, 0, 0}, 16, {0, 1})); }, nullptr, ""},
        {"RLE8 delta past the top row", "x.bmp", [] { return Bmp(16, 16, 8, 1, 2, {16, 1, 0, 0, 0, 2, 0, 200, 16, 1}); },
         nullptr, ""},
        {"RLE8 cut inside an absolute run", "x.bmp", [] { return Bmp(16, 16, 8, 1, 2, {0, 20, 1, 1}); },
         &typeid(EReadError), "Stream read error"},
        // Far more pixels than the data could describe: refused before decoding.
        {"JPEG, 65500 x 65500 in a few hundred bytes", "x.jpg", [] { return WithFrameSize(Cjpeg(""), 65500, 65500); },
         &typeid(EPictureTooLarge), "The picture is too large: 65500 x 65500 pixels, more than 268435456 pixels"},
        {"JPEG with restart markers, 65500 x 8190", "x.jpg",
         [] { return WithFrameSize(Cjpeg("-restart 1"), 65500, 8190); }, &typeid(EPictureTooLarge), ""},
        {"JPEG, 8000 x 8000 (below the limit) in a few hundred bytes", "x.jpg",
         [] { return WithFrameSize(Cjpeg(""), 8000, 8000); }, nullptr, ""},
        {"JPEG, 65500 x 8: too low for the icon", "x.jpg", [] { return WithFrameSize(Cjpeg(""), 65500, 8); },
         &typeid(EInvalidOperation), "Invalid image size"},
        {"JPEG, 8 x 65500: too narrow for the icon", "x.jpg", [] { return WithFrameSize(Cjpeg(""), 8, 65500); },
         &typeid(EInvalidOperation), "Invalid image size"},
        {"JPEG, 65500 x 65500 cut after its frame header", "x.jpg",
         [] { return CutAfterFrameHeader(WithFrameSize(Cjpeg(""), 65500, 65500)); }, &typeid(EJPEG), ""},
    };
    for (const DeclaredSizeCase& c : cases) {
        TempDir dir;
        test::WriteBytes(dir / c.name, c.file());
        const Ending e = RunBounded(Request(dir / c.name, dir / "x.ico", 16));
        ExpectQuick(e, c.what);
        if (!c.failure) {
            ASSERT_EQ(e.kind, Ending::Done) << c.what << ": " << Describe(e);
            ExpectIcon(dir / "x.ico", 16, c.what);
            continue;
        }
        ASSERT_EQ(e.kind, Ending::Failure) << c.what << ": " << Describe(e);
        EXPECT_EQ(e.type, c.failure->name()) << c.what;
        if (!c.message.empty()) {
            EXPECT_EQ(e.message, c.message) << c.what;
        }
        EXPECT_FALSE(std::filesystem::exists(dir / "x.ico")) << c.what;
    }
}

// ---- The corpus through the whole request ----

// How the request on a bitmap must end, from what the reader makes of it.
struct Expected {
    bool icon = false;
    std::string type, message;
};

Expected FromReader(const Bytes& file, std::int32_t edge)
{
    try {
        const Bitmap bitmap = ReadBmp(file);
        if (bitmap.width() >= edge && bitmap.height() >= edge)
            return {true, "", ""};
        return {false, typeid(EInvalidOperation).name(), "Invalid image size"};
    } catch (const Exception& e) {
        return {false, typeid(e).name(), e.what()};
    }
}

TEST(CorpusRequests, BadBitmapsAndOddJpegsEndInAnIconOrAMessage)
{
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(CorpusFile("bmp/b")))
        files.push_back(entry.path());
    ASSERT_GE(files.size(), 10u);
    for (const char* jpeg : {"monkey12.jpg", "testimgari.jpg", "pil_sample_cmyk.jpg", "truncated_jpeg.jpg",
                             "truncated_app14.jpg", "junk_jpeg_header.jpg", "jpeg_ff00_header.jpg"})
        files.push_back(CorpusFile(std::string("jpeg/") + jpeg));

    TempDir dir;
    for (const auto& file : files) {
        const Bytes bytes = ReadBytes(file);
        const bool bitmap = file.extension() == ".bmp";
        // Each under its own kind's extension and under the other one.
        for (const char* name : {"x.bmp", "x.jpg"}) {
            test::WriteBytes(dir / name, bytes);
            for (std::int32_t edge : {16, 32}) {
                const std::string what = file.filename().string() + " as " + name + " at " + std::to_string(edge);
                std::filesystem::remove(dir / "x.ico");
                const Ending e = RunBounded(Request(dir / name, dir / "x.ico", edge));
                ExpectQuick(e, what);
                ASSERT_TRUE(e.kind == Ending::Done || e.kind == Ending::Failure) << what << ": " << Describe(e);
                if (e.kind == Ending::Done) {
                    ExpectIcon(dir / "x.ico", edge, what);
                } else {
                    EXPECT_FALSE(e.message.empty()) << what;
                }
                if (bitmap && std::string(name) == "x.bmp") {
                    const Expected expected = FromReader(bytes, edge);
                    EXPECT_EQ(e.kind == Ending::Done, expected.icon) << what << ": " << Describe(e);
                    if (!expected.icon) {
                        EXPECT_EQ(e.type, expected.type) << what;
                        EXPECT_EQ(e.message, expected.message) << what;
                    }
                }
            }
            std::filesystem::remove(dir / name);
        }
    }
}

// ---- Paths that are no regular file ----

struct NoFileCase {
    const char* what;
    std::function<std::filesystem::path(const TempDir&)> make;
};

std::filesystem::path Fifo(const TempDir& dir, const std::string& name)
{
    if (::mkfifo((dir / name).c_str(), 0600) != 0)
        throw std::runtime_error("mkfifo failed");
    return dir / name;
}

std::filesystem::path LinkTo(const TempDir& dir, const std::filesystem::path& target, const std::string& name)
{
    std::filesystem::create_symlink(target, dir / name);
    return dir / name;
}

TEST(NoRegularFile, FifosAndDevicesAreRefusedAtOnce)
{
    const NoFileCase cases[] = {
        {"a FIFO named x.jpg", [](const TempDir& d) { return Fifo(d, "x.jpg"); }},
        {"a FIFO named x.bmp", [](const TempDir& d) { return Fifo(d, "x.bmp"); }},
        {"/dev/zero through a link named x.jpg", [](const TempDir& d) { return LinkTo(d, "/dev/zero", "x.jpg"); }},
        {"/dev/zero through a link named x.bmp", [](const TempDir& d) { return LinkTo(d, "/dev/zero", "x.bmp"); }},
        {"a link named x.jpg to a FIFO", [](const TempDir& d) { return LinkTo(d, Fifo(d, "fifo"), "x.jpg"); }},
    };
    for (const NoFileCase& c : cases) {
        TempDir dir;
        const auto picture = c.make(dir);
        EXPECT_FALSE(NamesExistingFile(picture.string())) << c.what;
        const auto icon = dir / "x.ico";
        const std::function<void()> calls[] = {
            [=] { RenderIcon(picture, icon, {}); },
            [=] {
                ScratchFolder scratch;
                RunIconRequest(picture, icon, {}, scratch);
            },
        };
        for (const auto& call : calls) {
            const Ending e = RunBounded(call);
            ExpectQuick(e, c.what);
            ASSERT_EQ(e.kind, Ending::Failure) << c.what << ": " << Describe(e);
            EXPECT_EQ(e.type, typeid(EFOpenError).name()) << c.what;
            EXPECT_EQ(e.message.rfind("Cannot open file \"" + picture.string() + "\". ", 0), 0u)
                << c.what << ": " << e.message;
        }
        EXPECT_FALSE(std::filesystem::exists(icon)) << c.what;
    }
}

// ---- What the fuzzers found ----

std::filesystem::path Regression(const std::string& name)
{
    return std::filesystem::path(BQW_TEST_DATA_DIR) / "regressions" / name;
}

// Pictures that once hung, crashed or took gigabytes in the icon request, and
// what found each.
struct RequestRegression {
    const char* file;
    const char* found;
    // Left out under AddressSanitizer, where the child's address space cannot
    // be capped: should it regress, it would take gigabytes.
    bool needsAddressCap = false;
};

const RequestRegression kRequestRegressions[] = {
    {"jpeg-marker-skip-past-end.jpg",
     "icon_request fuzzer: an APP0 marker whose length runs past the end of the file; reading it from the file hung"},
    {"jpeg-grey-65500-header.jpg",
     "bad-input table: greyscale, 65500 x 65500 in 337 bytes; every row was decoded and dithered (48 s)"},
    {"jpeg-arithmetic-65500-header.jpg",
     "bad-input table: arithmetic-coded, 65500 x 65500 in 355 bytes; every block was decoded after the data (21 s)"},
    {"jpeg-progressive-65500-header.jpg",
     "bad-input table: progressive, 65500 x 65500 in 520 bytes; the whole picture's coefficients were allocated (12 GB)",
     true},
};

void ExpectRequestsEnd(const RequestRegression& r)
{
    TempDir dir;
    for (const char* name : {"x.jpg", "x.bmp"}) {
        std::filesystem::copy_file(Regression(r.file), dir / name, std::filesystem::copy_options::overwrite_existing);
        for (std::int32_t edge : {16, 32}) {
            const std::string what = std::string(r.file) + " as " + name + " at " + std::to_string(edge) + " (" +
                                     r.found + ")";
            std::filesystem::remove(dir / "x.ico");
            const Ending e = RunBounded(Request(dir / name, dir / "x.ico", edge));
            ExpectQuick(e, what);
            ASSERT_TRUE(e.kind == Ending::Done || e.kind == Ending::Failure) << what << ": " << Describe(e);
            if (e.kind == Ending::Done) {
                ExpectIcon(dir / "x.ico", edge, what);
            } else {
                EXPECT_FALSE(e.message.empty()) << what;
            }
        }
    }
}

TEST(Regressions, PicturesThatOnceHungOrTookGigabytes)
{
    for (const RequestRegression& r : kRequestRegressions) {
        if (r.needsAddressCap && kSanitized) {
            std::cout << "[ SKIPPED  ] " << r.file << " under AddressSanitizer\n";
            continue;
        }
        ExpectRequestsEnd(r);
    }
}

// icon_writer: a destination name near the 255-byte limit could not be written,
// as the temporary file beside it took a longer name.
TEST(Regressions, ADestinationNameOf255BytesIsWritten)
{
    const Bytes nameBytes = ReadBytes(Regression("icon-writer-long-name.txt"));
    const std::string name(nameBytes.begin(), nameBytes.end());
    ASSERT_EQ(name.size(), 255u);
    TempDir dir;
    Icon icon;
    icon.color = test::TestPicture(16, 16);
    icon.mask = Bitmap(16, 16, Bitmap::Format::Mono);
    const WriteReport report = test::WriteOneIcon((dir / name).string(), icon, 3);
    ASSERT_EQ(report.result, 894) << WriteFailureMessage(name, report);
    EXPECT_EQ(ReadIco(ReadBytes(dir / name)).images.at(0).color, *icon.color);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{name});
}

TEST(Regressions, EveryFileIsUsed)
{
    std::set<std::string> used = {"icon-writer-long-name.txt"};
    for (const RequestRegression& r : kRequestRegressions)
        used.insert(r.file);
    for (const auto& entry : std::filesystem::directory_iterator(Regression("")))
        EXPECT_TRUE(used.count(entry.path().filename().string())) << entry.path().filename();
}

} // namespace
} // namespace bqw
