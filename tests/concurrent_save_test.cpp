// Saves of one file that meet: two runs of the real command onto a hard-linked
// icon (written in place, so they take turns on its lock), one of them on a
// disk too full for its icon; and a save that waits for another process's lock
// on the file: it says so, gives up at its limit, and a signal ends the wait.
#include "TestSupport.h"

#include "base/Exceptions.h"
#include "icons/WriteFailureMessage.h"
#include "icons/ReplaceFile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <span>
#include <sys/file.h>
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

// Pairs of runs per case: about 5 s for both cases on a two-core machine (200
// pairs of each take 25 s). With the size read before the lock, 17 of 200
// full-disk pairs and 13 of 200 roomy ones went wrong, so that this many meet
// that fault nearly always.
constexpr int kPairs = 40;

// A child process running the command, its standard output and error in one pipe.
class CommandRun {
public:
    CommandRun(const std::vector<std::string>& arguments, const fs::path& scratchRoot)
    {
        int pipeEnds[2];
        if (::pipe(pipeEnds) != 0)
            return;
        pid_ = test::StartCommand(arguments, scratchRoot, pipeEnds[1], pipeEnds[1]);
        ::close(pipeEnds[1]);
        output_ = pipeEnds[0];
    }
    ~CommandRun()
    {
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            finish();
        }
        if (output_ >= 0)
            ::close(output_);
    }
    CommandRun(const CommandRun&) = delete;
    CommandRun& operator=(const CommandRun&) = delete;

    pid_t pid() const { return pid_; }

    // Reads what the run says until text appears in it or limit passes; whether it did.
    bool waitToSay(const std::string& text, Clock::duration limit)
    {
        const auto end = Clock::now() + limit;
        while (said_.find(text) == std::string::npos && Clock::now() < end)
            if (!readSome(50))
                break;
        return said_.find(text) != std::string::npos;
    }

    // Waits for the end: the exit status (128 + signal for a signal's end).
    int finish()
    {
        while (readSome(-1)) {
        }
        int status = 0;
        ::waitpid(pid_, &status, 0);
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return *status_;
    }

    const std::string& said() const { return said_; }

private:
    // False at the end of the output.
    bool readSome(int timeoutMs)
    {
        pollfd p{output_, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0)
            return timeoutMs >= 0;
        char buffer[1024];
        const ssize_t n = ::read(output_, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        said_.append(buffer, std::size_t(n));
        return true;
    }

    pid_t pid_ = -1;
    int output_ = -1;
    std::string said_;
    std::optional<int> status_;
};

// Puts bytes into the file without making a new one: its links stay.
void Overwrite(const fs::path& file, const Bytes& bytes)
{
    const int fd = ::open(file.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    ::close(fd);
}

const fs::path& Picture()
{
    static const TempDir dir;
    static const fs::path picture = [] {
        std::vector<std::uint8_t> rgba;
        for (int i = 0; i < 256 * 256; ++i)
            rgba.insert(rgba.end(), {std::uint8_t(i), std::uint8_t(i / 256), std::uint8_t(i * 7), 255});
        const fs::path path = dir / "p.png";
        test::WriteBytes(path, test::EncodePngRgba(256, 256, rgba));
        return path;
    }();
    return picture;
}

// The icon of the sizes, as the command writes it with nothing in its way.
Bytes IconOf(const std::string& sizes)
{
    TempDir dir;
    std::string output;
    EXPECT_EQ(test::RunCommand(test::Quote(BQW_CLI_PATH) + " --depth 32 --size " + sizes + " " +
                                   test::Quote(Picture()) + " " + test::Quote(dir / "i.ico"),
                               &output),
              0)
        << output;
    return ReadBytes(dir / "i.ico");
}

TEST(ConcurrentSaves, TwoRunsOntoAHardLinkedIconLeaveOneRunsWholeIcon)
{
    struct Case {
        const char* what;
        bool fullDisk;     // on a 1 MB tmpfs where the larger icon does not fit
        Bytes earlier;     // the file before each pair
        bool largerFails;
    };
    const Case cases[] = {
        // The failing run must put back what it found once it held the lock,
        // not the small file that stood there when it started.
        {"on a nearly full disk", true, Bytes(1000, 'e'), true},
        // The run that waits must keep aside the file as the other left it,
        // which is shorter than the one it saw first.
        {"with room for both", false, Bytes(600000, 'e'), false},
    };
    const std::string smaller = "256";     // 270 KB at 32 bits
    const std::string larger = "200,255";  // 434 KB: bitmaps (a 256 beside another size would be a PNG)
    const Bytes smallerIcon = IconOf(smaller);
    const Bytes largerIcon = IconOf(larger);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const test::Tmpfs tmpfs("size=1M");
        if (c.fullDisk && !tmpfs.mounted()) {
            std::cout << "[ SKIPPED  ] " << c.what << ": mounting a tmpfs needs root\n";
            continue;
        }
        TempDir plain;
        TempDir scratch; // another file system than the tmpfs: the earlier content always has room
        const fs::path dir = c.fullDisk ? tmpfs.path() : plain.path();
        if (c.fullDisk) // 380 KB stay free: the smaller icon fits, the larger does not
            test::WriteBytes(dir / "filler", Bytes(640 * 1024, 'f'));
        test::WriteBytes(dir / "fav.ico", c.earlier);
        fs::create_hard_link(dir / "fav.ico", dir / "other.ico");
        for (int pair = 0; pair < kPairs; ++pair) {
            SCOPED_TRACE("pair " + std::to_string(pair));
            Overwrite(dir / "fav.ico", c.earlier);
            const std::string icon = (dir / "fav.ico").string();
            // Each starts first in turn.
            const std::string& firstSizes = pair % 2 ? smaller : larger;
            const std::string& secondSizes = pair % 2 ? larger : smaller;
            CommandRun first({BQW_CLI_PATH, "--depth", "32", "--size", firstSizes, Picture().string(), icon}, scratch.path());
            CommandRun second({BQW_CLI_PATH, "--depth", "32", "--size", secondSizes, Picture().string(), icon},
                       scratch.path());
            const int firstStatus = first.finish();
            const int secondStatus = second.finish();
            const Bytes result = ReadBytes(dir / "fav.ico");
            ASSERT_EQ(ReadBytes(dir / "other.ico"), result);

            struct Outcome {
                const CommandRun& run;
                int status;
                const Bytes& icon;
            };
            bool someoneWroteIt = false;
            for (const Outcome& o : {Outcome{first, firstStatus, pair % 2 ? smallerIcon : largerIcon},
                                     Outcome{second, secondStatus, pair % 2 ? largerIcon : smallerIcon}}) {
                const bool isLarger = &o.icon == &largerIcon;
                const bool said = o.run.said().starts_with("Wrote ");
                EXPECT_EQ(said, o.status == 0) << o.run.said();
                if (isLarger && c.largerFails) {
                    EXPECT_EQ(o.status, 1);
                    EXPECT_NE(o.run.said().find(SystemErrorText(ENOSPC)), std::string::npos) << o.run.said();
                } else {
                    EXPECT_EQ(o.status, 0) << o.run.said();
                }
                someoneWroteIt = someoneWroteIt || (said && result == o.icon);
            }
            // Whole, and one that a run said it wrote.
            ASSERT_TRUE(someoneWroteIt) << "the file is " << result.size() << " bytes, no run's icon";
        }
        EXPECT_TRUE(fs::is_empty(scratch.path()));
    }
}

// Holds an flock on a file, as another save (or any other process) would.
class HeldLock {
public:
    explicit HeldLock(const fs::path& file) : fd_(::open(file.c_str(), O_RDONLY | O_CLOEXEC))
    {
        EXPECT_EQ(::flock(fd_, LOCK_EX), 0);
    }
    ~HeldLock() { release(); }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    void release()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

TEST(ConcurrentSaves, ASaveThatWaitsForALockSaysSoAndGivesUpAtItsLimit)
{
    const Bytes earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
    const Bytes content(5000, 'n');
    const std::span<const std::uint8_t> pieces[] = {content};
    struct Case {
        const char* what;
        bool hardLinked;
        std::optional<std::chrono::milliseconds> releaseAfter; // nothing: held throughout
        std::int32_t result;
    };
    const Case cases[] = {
        {"released after the notice, one link", false, std::chrono::milliseconds(1300), 5000},
        {"released after the notice, two links", true, std::chrono::milliseconds(1300), 5000},
        {"held past the limit", true, std::nullopt, kLockTimedOut},
        {"released at once", true, std::chrono::milliseconds(0), 5000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        TempDir scratch;
        const test::ScratchRootIs root(scratch.path());
        test::WriteBytes(dir / "fav.ico", earlier);
        if (c.hardLinked)
            fs::create_hard_link(dir / "fav.ico", dir / "other.ico");
        HeldLock lock(dir / "fav.ico");
        int told = 0;
        const LockWait wait{[&] { ++told; }, std::chrono::milliseconds(2000)};
        const auto start = Clock::now();
        WriteReport report;
        {
            // The holder lets go from another thread while the save waits.
            std::thread holder([&] {
                if (c.releaseAfter) {
                    std::this_thread::sleep_for(*c.releaseAfter);
                    lock.release();
                }
            });
            report = ReplaceFile((dir / "fav.ico").string(), pieces, WriteCall(), wait);
            holder.join();
        }
        const auto waited = Clock::now() - start;
        EXPECT_EQ(report.result, c.result);
        EXPECT_EQ(told, c.releaseAfter && *c.releaseAfter < kLockNotice ? 0 : 1);
        if (c.result == kLockTimedOut) {
            EXPECT_GE(waited, std::chrono::milliseconds(2000));
            EXPECT_EQ(ReadBytes(dir / "fav.ico"), earlier);
            EXPECT_EQ(WriteFailureMessage("fav.ico", report),
                      "Cannot write file \"fav.ico\": gave up waiting for another save of it to end");
        } else {
            EXPECT_EQ(ReadBytes(dir / "fav.ico"), content);
        }
    }
}

TEST(ConcurrentSaves, TheCommandSaysItWaitsAndASignalEndsTheWait)
{
    TempDir dir;
    TempDir scratch;
    const Bytes earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
    const std::string icon = (dir / "fav.ico").string();
    const std::string notice = "brightquillwerk-cli: waiting for another save of \"" + icon + "\" to end\n";
    for (const bool released : {true, false}) {
        SCOPED_TRACE(released ? "released" : "signalled");
        test::WriteBytes(dir / "fav.ico", earlier);
        HeldLock lock(dir / "fav.ico");
        CommandRun run({BQW_CLI_PATH, test::CorpusFile("jpeg/testorig.jpg").string(), icon}, scratch.path());
        ASSERT_TRUE(run.waitToSay(notice, std::chrono::seconds(10))) << run.said();
        const auto start = Clock::now();
        if (released)
            lock.release();
        else
            ::kill(run.pid(), SIGTERM);
        const int status = run.finish();
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(2)) << "the wait went on";
        if (released) {
            EXPECT_EQ(status, 0);
            EXPECT_NE(run.said().find("\nWrote " + icon), std::string::npos) << run.said();
        } else {
            EXPECT_EQ(status, 128 + SIGTERM);
            EXPECT_EQ(run.said(), notice);
            EXPECT_EQ(ReadBytes(dir / "fav.ico"), earlier);
        }
        EXPECT_TRUE(fs::is_empty(scratch.path()));
    }
}

// With standard error closed, the first file the command opens would be
// descriptor 2, and the notice would go into it: the icon, or a set's member.
TEST(ConcurrentSaves, TheNoticeOfAWaitNeverGoesIntoAFileWithStandardErrorClosed)
{
    TempDir dir;
    const Bytes earlier(3000, 'e');
    for (const std::string mode : {"icon", "set"}) {
        SCOPED_TRACE(mode);
        const fs::path locked = mode == "icon" ? dir / "fav.ico" : dir / "site" / "favicon.ico";
        fs::create_directories(locked.parent_path());
        test::WriteBytes(locked, earlier);
        HeldLock lock(mode == "icon" ? locked : locked.parent_path());
        std::thread release([&] {
            std::this_thread::sleep_for(kLockNotice + std::chrono::milliseconds(500));
            lock.release();
        });
        const std::string picture = test::Quote(test::CorpusFile("png/basn6a08.png").string());
        const std::string arguments = mode == "icon" ? "--size 16 " + picture + " " + test::Quote(locked.string())
                                                     : "--set " + picture + " " + test::Quote((dir / "site").string());
        const int status = test::RunCommand(test::Quote(BQW_CLI_PATH) + " " + arguments + " 2>&- >/dev/null");
        release.join();
        EXPECT_EQ(status, 0);
        const Bytes icon = ReadBytes(locked);
        ASSERT_GE(icon.size(), 4u);
        EXPECT_EQ(Bytes(icon.begin(), icon.begin() + 4), (Bytes{0, 0, 1, 0})) << "not an icon's first bytes";
        EXPECT_EQ(std::string(icon.begin(), icon.end()).find("waiting"), std::string::npos);
    }
}

} // namespace
} // namespace bqw
