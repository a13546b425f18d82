// The window and its scratch folder: it starts whatever the scratch root is,
// tells when a preview needs the folder and cannot have it, never saves over
// its own picture, and ends cleanly on SIGTERM, SIGINT and SIGHUP, so that its
// scratch folder goes; the real program, signalled, ends with 128 + signal.
#include "WindowFixture.h"

#include "base/Exceptions.h"

#include <QTest>

#include <chrono>
#include <csignal>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace bqw::window::test {
namespace {

namespace fs = std::filesystem;
using bqw::test::ReadBytes;
using bqw::test::ScratchRootIs;
using Clock = std::chrono::steady_clock;

TEST_F(WindowTest, StartsWithAnUnusableScratchRootAndShowsItsErrorWhenAPreviewNeedsIt)
{
    // Usable by its look, yet without a free inode: a missing root would be
    // passed over for /tmp.
    const bqw::test::Tmpfs full("nr_inodes=1,size=64k");
    if (!full.mounted())
        GTEST_SKIP() << "mounting a tmpfs needs root";
    const fs::path& root = full.path();
    const ScratchRootIs scratchRoot(root);
    TForm1 other;
    other.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&other));
    EXPECT_TRUE(fs::is_empty(root));

    form->Edit1.setText(Q(Corpus("jpeg/testorig.jpg")));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].type, std::type_index(typeid(bqw::EFCreateError)));
    EXPECT_EQ(shown[0].message.rfind("Cannot create file \"" + (root / "brightquillwerk-").string(), 0), 0u)
        << shown[0].message;
    EXPECT_TRUE(form->Image1.picture().isNull());
}

TEST_F(WindowTest, SaveNeverWritesOverThePictureItself)
{
    fs::copy_file(Corpus("bmp/g/rgb24.bmp"), temp / "p.bmp");
    fs::create_hard_link(temp / "p.bmp", temp / "same.ico");
    const auto original = ReadBytes(temp / "p.bmp");
    form->Edit1.setText(Q(temp / "p.bmp"));
    for (const char* name : {"p.bmp", "same.ico"}) {
        shown.clear();
        answers = {Q(temp / name)};
        form->BitBtn2.click();
        EXPECT_EQ(Messages(), std::vector<std::string>{"Cannot write the icon to \"" + (temp / name).string() +
                                                       "\": it is the picture itself"});
        EXPECT_EQ(ReadBytes(temp / "p.bmp"), original) << name;
    }
}

// The set of signals that the process catches, from /proc.
std::uint64_t CaughtSignals(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    while (status >> key)
        if (key == "SigCgt:") {
            std::string hex;
            status >> hex;
            return std::stoull(hex, nullptr, 16);
        }
    return 0;
}

TEST(RealWindow, EndsCleanlyOnEachSignalAndRemovesScratchFoldersOfProcessesThatAreGone)
{
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        bqw::test::TempDir root;
        const std::string stale = "brightquillwerk-" + std::to_string(bqw::test::GonePid()) + "-abcdef";
        fs::create_directory(root / stale);
        bqw::test::WriteText(root / stale / "intermediate.jpg", "7.9 MB, once");
        const std::string live = "brightquillwerk-" + std::to_string(::getpid()) + "-abcdef";
        fs::create_directory(root / live);

        const pid_t child = ::fork();
        if (child == 0) {
            // A desktop session's runtime folder (0700, the user's own), as Qt wants it.
            ::setenv("XDG_RUNTIME_DIR", root.path().c_str(), 1);
            ::execl(BQW_APP_PATH, BQW_APP_PATH, static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Signalled once its handlers are in place.
        const std::uint64_t mask = std::uint64_t(1) << (signal - 1);
        const auto end = Clock::now() + std::chrono::seconds(30);
        while (Clock::now() < end && !(CaughtSignals(child) & mask))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ::kill(child, signal);
        int status = 0;
        while (Clock::now() < end && ::waitpid(child, &status, WNOHANG) != child)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (Clock::now() >= end) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            FAIL() << "the window did not end";
        }
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(root.path()))
            if (e.path().filename().string().starts_with("brightquillwerk-"))
                names.insert(e.path().filename().string());
        EXPECT_EQ(names, std::set<std::string>{live});
    }
}

} // namespace
} // namespace bqw::window::test
