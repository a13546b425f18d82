// SIGINT, SIGTERM and SIGHUP while the headless command works: the real
// command, run as a child, is caught in the middle of a step (seen from its
// open files while it is stopped), signalled, and must then end with 128 +
// signal, leaving the earlier icon as it was, nothing stray beside it and
// nothing in the scratch root. Once the icon is in place, a signal no longer
// undoes it: the run ends as written.
#include "TestSupport.h"

#include "base/UniqueFd.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace bqw {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;
using test::TempDir;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr int kEdge = 4000;
// The icon holds every edge from 1 to the format's largest, 256, at 32 bits,
// so that writing it takes a while too.
constexpr int kLargestIcon = 256;

std::string AllEdges()
{
    std::string list;
    for (int n = 1; n <= kLargestIcon; ++n) {
        if (n > 1)
            list += ',';
        list += std::to_string(n);
    }
    return list;
}

// The directory, then per image its entry, the 40-byte header, 32-bit pixels
// and the mask.
constexpr std::int64_t IconBytes()
{
    std::int64_t bytes = 6;
    for (std::int64_t n = 1; n <= kLargestIcon; ++n)
        bytes += 16 + 40 + n * n * 4 + (n + 31) / 32 * 4 * n;
    return bytes;
}
constexpr std::int64_t kIconBytes = IconBytes();

// A picture large enough that each step takes a while: a bitmap, so that the
// request first re-encodes it as its intermediate JPEG.
const fs::path& BigPicture()
{
    static const TempDir dir;
    static const fs::path picture = [] {
        const fs::path path = dir / "big.bmp";
        test::WriteBytes(path, test::EncodeBmp24(test::TestPicture(kEdge, kEdge, 9)));
        return path;
    }();
    return picture;
}

pid_t Start(const std::vector<std::string>& arguments, const fs::path& scratchRoot)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::unsetenv("XDG_RUNTIME_DIR");
        ::setenv("TMPDIR", scratchRoot.c_str(), 1);
        std::vector<char*> argv;
        for (const std::string& a : arguments)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::freopen("/dev/null", "w", stdout);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

// An open file of the process: what its descriptor names, and its offset.
struct OpenFile {
    fs::path name;
    std::int64_t position = 0;
    bool writing = false; // opened for writing
};

std::vector<OpenFile> OpenFiles(pid_t pid)
{
    std::vector<OpenFile> files;
    const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
    std::error_code ec;
    for (fs::directory_iterator it(fds, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code linkError;
        OpenFile file{fs::read_symlink(it->path(), linkError), 0};
        if (linkError)
            continue;
        std::ifstream info("/proc/" + std::to_string(pid) + "/fdinfo/" + it->path().filename().string());
        std::string key;
        while (info >> key)
            if (key == "pos:") {
                info >> file.position;
            } else if (key == "flags:") {
                std::string octal;
                info >> octal;
                file.writing = (std::stoul(octal, nullptr, 8) & O_ACCMODE) != O_RDONLY;
            }
        files.push_back(file);
    }
    return files;
}

bool Any(pid_t pid, const std::function<bool(const OpenFile&)>& during)
{
    for (const OpenFile& f : OpenFiles(pid))
        if (during(f))
            return true;
    return false;
}

// Waits for the child's end, at most `limit`; its wait status, or nothing.
std::optional<int> WaitFor(pid_t pid, Clock::duration limit)
{
    const auto end = Clock::now() + limit;
    int status = 0;
    while (Clock::now() < end) {
        const pid_t ended = ::waitpid(pid, &status, WNOHANG);
        if (ended == pid)
            return status;
        // SignalDuring has seen it end before it was caught, and taken its
        // status: it ended, and the caller tries again.
        if (ended < 0 && errno == ECHILD)
            return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return std::nullopt;
}

// Sends signal to the child while it is in the step that `during` recognises.
// False when the child ended before it was caught there.
bool SignalDuring(pid_t pid, int signal, const std::function<bool(const OpenFile&)>& during)
{
    const auto end = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < end) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return false;
        if (Any(pid, during)) {
            // Stopped, it is still there when the signal is sent.
            ::kill(pid, SIGSTOP);
            if (::waitpid(pid, &status, WUNTRACED) != pid || !WIFSTOPPED(status))
                return false;
            const bool caught = Any(pid, during);
            if (caught)
                ::kill(pid, signal);
            ::kill(pid, SIGCONT);
            if (caught)
                return true;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
}

struct Step {
    const char* what;
    int signal;
    bool hardLinked; // the destination has a second link: it is written in place
    std::function<bool(const OpenFile&)> during;
};

TEST(Interrupts, EachSignalMidStepUndoesTheWorkAndEndsWith128PlusTheSignal)
{
    const Step steps[] = {
        // Open for writing, which is the step: the same file is open again
        // when the JPEG is read back, later than the step.
        {"re-encoding the bitmap", SIGINT, false,
         [](const OpenFile& f) { return f.name.filename() == "intermediate.jpg" && f.writing; }},
        {"writing the temporary file", SIGTERM, false,
         [](const OpenFile& f) {
             return f.name.filename().string().starts_with(".fav.ico.") && f.position < kIconBytes;
         }},
        {"writing a hard-linked icon in place", SIGHUP, true,
         [](const OpenFile& f) { return f.name.filename() == "fav.ico" && f.position < kIconBytes; }},
    };
    const fs::path picture = BigPicture();
    const Bytes earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        bool caught = false;
        // A busy machine may let a step pass unseen: try again.
        for (int attempt = 0; attempt < 4 && !caught; ++attempt) {
            TempDir out;
            TempDir scratch;
            test::WriteBytes(out / "fav.ico", earlier);
            if (s.hardLinked)
                fs::create_hard_link(out / "fav.ico", out / "other.ico");
            const std::set<fs::path> before = {fs::directory_iterator(out.path()), {}};

            const pid_t child = Start({BQW_CLI_PATH, "--size", AllEdges(), "--depth", "32", picture.string(),
                                       (out / "fav.ico").string()},
                                      scratch.path());
            caught = SignalDuring(child, s.signal, s.during);
            const std::optional<int> status = WaitFor(child, std::chrono::seconds(60));
            ASSERT_TRUE(status) << "did not end";
            if (!caught)
                continue;

            ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
            EXPECT_EQ(WEXITSTATUS(*status), 128 + s.signal);
            const std::set<fs::path> after = {fs::directory_iterator(out.path()), {}};
            EXPECT_EQ(after, before) << "a stray file in the destination's folder";
            EXPECT_EQ(ReadBytes(out / "fav.ico"), earlier);
            if (s.hardLinked) {
                EXPECT_EQ(ReadBytes(out / "other.ico"), earlier);
            }
            EXPECT_TRUE(fs::is_empty(scratch.path())) << "the scratch folder stays";
        }
        EXPECT_TRUE(caught) << "never caught in the step";
    }
}

// A signal that comes once the icon is in place: the command is held there by
// a full pipe on its standard output, into which it writes its closing line.
TEST(Interrupts, ASignalOnceTheIconIsInPlaceEndsTheRunAsWritten)
{
    struct Case {
        const char* what;
        int signal;
        bool hardLinked;
    };
    const Case cases[] = {{"renamed into place", SIGINT, false}, {"written in place", SIGTERM, true}};
    const Bytes earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir out;
        TempDir scratch;
        TempDir expected;
        const std::string picture = test::CorpusFile("bmp/g/rgb24.bmp").string();
        ASSERT_EQ(test::RunCommand(test::Quote(BQW_CLI_PATH) + " " + test::Quote(picture) + " " +
                                   test::Quote(expected / "fav.ico")),
                  0);
        const Bytes icon = ReadBytes(expected / "fav.ico");
        test::WriteBytes(out / "fav.ico", earlier);
        if (c.hardLinked)
            fs::create_hard_link(out / "fav.ico", out / "other.ico");

        int ends[2];
        ASSERT_EQ(::pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
        std::size_t filled = 0;
        const std::vector<char> block(4096, 'x');
        for (ssize_t n; (n = ::write(ends[1], block.data(), block.size())) > 0;)
            filled += std::size_t(n);
        ::fcntl(ends[1], F_SETFL, 0); // the command's write must wait for a reader
        const pid_t child = ::fork();
        if (child == 0) {
            ::unsetenv("XDG_RUNTIME_DIR");
            ::setenv("TMPDIR", scratch.path().c_str(), 1);
            ::dup2(ends[1], STDOUT_FILENO);
            const std::string destination = (out / "fav.ico").string();
            ::execl(BQW_CLI_PATH, BQW_CLI_PATH, picture.c_str(), destination.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(ends[1]);
        const auto end = Clock::now() + std::chrono::seconds(30);
        while (ReadBytes(out / "fav.ico") != icon && Clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_EQ(ReadBytes(out / "fav.ico"), icon) << "the icon never came";
        ::kill(child, c.signal);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ::fcntl(ends[0], F_SETFL, 0);
        std::string said;
        char buffer[4096];
        for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;)
            said.append(buffer, std::size_t(n));
        ::close(ends[0]);
        const std::optional<int> status = WaitFor(child, std::chrono::seconds(30));
        ASSERT_TRUE(status);
        ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
        EXPECT_EQ(WEXITSTATUS(*status), 0);
        ASSERT_GE(said.size(), filled);
        EXPECT_EQ(said.substr(filled).rfind("Wrote " + (out / "fav.ico").string() + ": 16 x 16 pixels", 0), 0u)
            << said.substr(filled);
        if (c.hardLinked) {
            EXPECT_EQ(ReadBytes(out / "other.ico"), icon);
        }
        EXPECT_TRUE(fs::is_empty(scratch.path())) << "the scratch folder stays";
    }
}

// A favicon set is put in place all at once: a signal while its files are
// written in its stage leaves the folder as it was.
TEST(Interrupts, ASignalWhileASetIsWrittenLeavesTheFolderAsItWas)
{
    // Noise, so that the PNG files do not compress and take a while to write.
    static const TempDir pictures;
    const fs::path picture = pictures / "noise.bmp";
    Bitmap noise(1600, 1600);
    std::uint32_t state = 7;
    for (std::int32_t y = 0; y < noise.height(); ++y)
        for (std::int32_t x = 0; x < noise.width(); ++x) {
            state = state * 1664525u + 1013904223u;
            noise.setPixel(x, y, {std::uint8_t(state >> 24), std::uint8_t(state >> 16), std::uint8_t(state >> 8)});
        }
    test::WriteBytes(picture, test::EncodeBmp24(noise));
    const Bytes earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
    bool caught = false;
    for (int attempt = 0; attempt < 8 && !caught; ++attempt) {
        TempDir out;
        TempDir scratch;
        const fs::path site = out / "site";
        fs::create_directory(site);
        test::WriteBytes(site / "favicon.ico", earlier);
        test::WriteBytes(site / "index.html", earlier);
        const std::set<fs::path> before = {fs::directory_iterator(site), {}};
        const pid_t child = Start({BQW_CLI_PATH, "--set", picture.string(), site.string()}, scratch.path());
        // The new content of the largest PNG in the set's stage, the fifth
        // file in the order of the names (new.4), written after four others,
        // while the sixth is not made yet: a stage file stays open after it
        // is written, and only once every one is written does the command
        // look for an interrupt the last time before it commits.
        const fs::path stage = site / ".brightquillwerk-set";
        caught = SignalDuring(child, SIGTERM, [&](const OpenFile& f) {
            return f.name.parent_path() == stage && f.name.filename() == "new.4" && !fs::exists(stage / "new.5");
        });
        const std::optional<int> status = WaitFor(child, std::chrono::seconds(60));
        ASSERT_TRUE(status) << "did not end";
        if (!caught)
            continue;
        ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
        EXPECT_EQ(WEXITSTATUS(*status), 128 + SIGTERM);
        const std::set<fs::path> after = {fs::directory_iterator(site), {}};
        EXPECT_EQ(after, before) << "a new or stray file in the set's folder";
        EXPECT_EQ(ReadBytes(site / "favicon.ico"), earlier);
        EXPECT_TRUE(fs::is_empty(scratch.path())) << "the scratch folder stays";
    }
    EXPECT_TRUE(caught) << "never caught while the set was written";
}

// An icon written into a FIFO whose reader reads nothing blocks once the
// pipe is full; a signal must still end the run.
TEST(Interrupts, ASignalEndsAWriteIntoAFifoThatIsNotRead)
{
    TempDir dir;
    TempDir scratch;
    const fs::path fifo = dir / "icon.ico";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const UniqueFd reader(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_TRUE(reader);
    // 256 x 256 at 32 bits: four times what a pipe holds.
    const pid_t child = Start({BQW_CLI_PATH, "--size", "256", "--depth", "32", BigPicture().string(), fifo.string()},
                              scratch.path());
    const auto giveUp = Clock::now() + std::chrono::seconds(60);
    // Opened for writing: between fork and exec the child still holds the
    // test's own reading end, before the command has caught any signal.
    while (!Any(child, [&](const OpenFile& f) { return f.name == fifo && f.writing; }) && Clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // Long enough to fill the pipe and block.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::kill(child, SIGTERM);
    const std::optional<int> status = WaitFor(child, std::chrono::seconds(5));
    ASSERT_TRUE(status) << "the signal did not end the blocked write";
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 128 + SIGTERM);
}

} // namespace
} // namespace bqw
