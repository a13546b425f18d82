// The scratch folder: made only when a file in it is needed, in the scratch
// root that the environment names, with the process ID in its name; folders of
// processes that are gone are removed at start; a root that cannot take it is
// an error when, and only when, the folder is needed.
#include "TestSupport.h"

#include "base/Exceptions.h"
#include "base/ScratchRoot.h"
#include "render/IconRequest.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <grp.h>
#include <pwd.h>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bqw {
namespace {

namespace fs = std::filesystem;
using test::Quote;
using test::ScopedEnv;
using test::ScratchRootIs;
using test::TempDir;

std::set<std::string> Names(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.insert(e.path().filename().string());
    return names;
}

std::string FolderOf(pid_t pid, const char* unique = "a1B2c3")
{
    return "brightquillwerk-" + std::to_string(pid) + "-" + unique;
}

TEST(ScratchFolder, IsMadeWhenAFileInItIsNeededAndGoesAtTheEnd)
{
    TempDir root;
    const ScratchRootIs scratchRoot(root.path());
    fs::path made;
    {
        ScratchFolder scratch;
        EXPECT_TRUE(fs::is_empty(root.path())) << "made before it was needed";
        made = scratch.file("x").parent_path();
        EXPECT_EQ(made.parent_path(), root.path());
        const std::string name = made.filename().string();
        const std::string prefix = "brightquillwerk-" + std::to_string(::getpid()) + "-";
        EXPECT_EQ(name.rfind(prefix, 0), 0u) << name;
        EXPECT_EQ(name.size(), prefix.size() + 6) << name;
        EXPECT_EQ(fs::status(made).permissions() & fs::perms::all, fs::perms::owner_all);
        test::WriteText(scratch.file("x"), "scratch");
    }
    EXPECT_FALSE(fs::exists(made));
    EXPECT_TRUE(fs::is_empty(root.path()));
}

TEST(ScratchFolder, TheRootIsTheFirstUsableOfXdgRuntimeDirTmpdirAndTmp)
{
    TempDir runtimeDir;
    TempDir tmpDir;
    TempDir theirsDir;
    test::WriteText(runtimeDir / "a-file", "x");
    const std::string runtime = runtimeDir.path().string();
    const std::string tmp = tmpDir.path().string();
    const std::string gone = (runtimeDir / "gone").string();
    const std::string aFile = (runtimeDir / "a-file").string();
    // Another user's runtime folder, as runuser or su leave it in the
    // environment: for root one of nobody's, for anyone else root's own "/".
    std::string theirs = "/";
    if (::geteuid() == 0) {
        const passwd* nobody = ::getpwnam("nobody");
        ASSERT_EQ(::chown(theirsDir.path().c_str(), nobody ? nobody->pw_uid : 65534, 0), 0);
        theirs = theirsDir.path().string();
    }
    struct Case {
        const char* what;
        const char* runtime; // nullptr: unset
        const char* tmp;
        const char* root;
    };
    const Case cases[] = {
        {"both usable", runtime.c_str(), tmp.c_str(), runtime.c_str()},
        {"no runtime folder", nullptr, tmp.c_str(), tmp.c_str()},
        {"an empty runtime folder", "", tmp.c_str(), tmp.c_str()},
        {"another user's runtime folder", theirs.c_str(), tmp.c_str(), tmp.c_str()},
        {"a missing runtime folder", gone.c_str(), tmp.c_str(), tmp.c_str()},
        {"a file for a runtime folder", aFile.c_str(), tmp.c_str(), tmp.c_str()},
        {"another user's runtime folder, no TMPDIR", theirs.c_str(), nullptr, "/tmp"},
        {"neither usable", gone.c_str(), aFile.c_str(), "/tmp"},
        {"neither set", nullptr, nullptr, "/tmp"},
        {"both empty", "", "", "/tmp"},
    };
    for (const Case& c : cases) {
        const ScopedEnv runtimeVariable("XDG_RUNTIME_DIR", c.runtime);
        const ScopedEnv tmpVariable("TMPDIR", c.tmp);
        EXPECT_EQ(ScratchRoot(), fs::path(c.root)) << c.what;
    }
}

TEST(ScratchFolder, AnotherUsersInheritedRuntimeFolderDoesNotStopTheCommand)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "running the command as another user needs root";
    // What runuser leaves: root's runtime folder in nobody's environment.
    TempDir runtime;
    TempDir scratch;
    TempDir out;
    fs::permissions(runtime.path(), fs::perms::owner_all);
    fs::permissions(scratch.path(), fs::perms(01777));
    fs::permissions(out.path(), fs::perms(0777));
    fs::copy_file(test::CorpusFile("bmp/g/rgb24.bmp"), out / "p.bmp");
    fs::permissions(out / "p.bmp", fs::perms(0644));
    test::WriteText(out / "fav.ico", "earlier");
    fs::create_hard_link(out / "fav.ico", out / "other.ico"); // written in place: its earlier content goes to scratch
    fs::permissions(out / "fav.ico", fs::perms(0666));
    // A copy nobody can reach: the build may lie in a folder only root may enter (a clone in /root). So
    // may the sanitizers' suppression files that CI names in their options; this run reads a bitmap, which
    // needs none of them.
    fs::copy_file(BQW_CLI_PATH, out / "brightquillwerk-cli");
    fs::permissions(out / "brightquillwerk-cli", fs::perms(0755));
    std::string output;
    EXPECT_EQ(test::RunCommand("runuser -u nobody -- env -u TSAN_OPTIONS -u LSAN_OPTIONS XDG_RUNTIME_DIR=" +
                                   Quote(runtime.path()) +
                                   " TMPDIR=" + Quote(scratch.path()) + " " + Quote(out / "brightquillwerk-cli") + " " +
                                   Quote(out / "p.bmp") + " " + Quote(out / "fav.ico"),
                               &output),
              0)
        << output;
    EXPECT_EQ(test::ReadBytes(out / "other.ico"), test::ReadBytes(out / "fav.ico"));
    EXPECT_NE(test::ReadBytes(out / "fav.ico"), std::vector<std::uint8_t>({'e', 'a', 'r', 'l', 'i', 'e', 'r'}));
    EXPECT_TRUE(fs::is_empty(runtime.path()));
    EXPECT_TRUE(fs::is_empty(scratch.path()));
}

TEST(ScratchFolder, FoldersOfProcessesThatAreGoneAreRemovedAtStart)
{
    TempDir root;
    TempDir elsewhere;
    const pid_t gone = test::GonePid();
    const fs::path stale = root / FolderOf(gone);
    fs::create_directory(stale);
    test::WriteText(stale / "intermediate.jpg", "a partial JPEG");
    fs::create_directory(stale / "deeper");

    // What must stay: a running process's folder (init's), this process's own,
    // names that only look alike, a file and a link of the stale kind.
    const std::set<std::string> kept = {FolderOf(1), FolderOf(::getpid()), "brightquillwerk-" + std::to_string(gone),
                                        "brightquillwerk-abcdef", "brightquillwerk-" + std::to_string(gone) + "-abc",
                                        FolderOf(gone, "file00"), FolderOf(gone, "link00"), "other"};
    for (const std::string& name : kept)
        if (name.find("file00") == std::string::npos && name.find("link00") == std::string::npos)
            fs::create_directory(root / name);
    test::WriteText(root / FolderOf(gone, "file00"), "not a folder");
    test::WriteText(elsewhere / "precious", "kept");
    fs::create_directory_symlink(elsewhere.path(), root / FolderOf(gone, "link00"));

    std::set<std::string> expected = kept;
    if (::geteuid() == 0) {
        // Another user's folder is theirs to clean up.
        const passwd* nobody = ::getpwnam("nobody");
        const std::string theirs = FolderOf(gone, "theirs");
        fs::create_directory(root / theirs);
        ASSERT_EQ(::chown((root / theirs).c_str(), nobody ? nobody->pw_uid : 65534, 0), 0);
        expected.insert(theirs);
    }

    const ScratchRootIs scratchRoot(root.path());
    const ScratchFolder scratch;
    EXPECT_EQ(Names(root.path()), expected);
    EXPECT_EQ(Names(elsewhere.path()), std::set<std::string>{"precious"});
}

TEST(ScratchFolder, ARootThatCannotTakeItIsAnErrorOnlyWhenItIsNeededNamingTheIcon)
{
    // Usable by its look, yet without a free inode: a missing or unwritable
    // root would be passed over for /tmp.
    const test::Tmpfs root("nr_inodes=1,size=64k");
    if (!root.mounted())
        GTEST_SKIP() << "mounting a tmpfs needs root";
    TempDir dir;
    const ScratchRootIs scratchRoot(root.path());
    const std::string folder = (root / "brightquillwerk-").string();
    {
        ScratchFolder scratch; // at start: no error
        try {
            scratch.path();
            ADD_FAILURE() << "made a scratch folder in " << root.path();
        } catch (const EFCreateError& e) {
            const std::string message = e.what();
            EXPECT_EQ(message.rfind("Cannot create file \"" + folder, 0), 0u) << message;
        }
        // A JPEG needs no scratch space; a bitmap's intermediate JPEG does.
        EXPECT_TRUE(RunIconRequest(test::CorpusFile("jpeg/testorig.jpg"), dir / "j.ico", {}, scratch));
        EXPECT_THROW(RunIconRequest(test::CorpusFile("bmp/g/rgb24.bmp"), dir / "b.ico", {}, scratch), EFCreateError);
        EXPECT_FALSE(fs::exists(dir / "b.ico"));
    }

    // The headless command: the same, as an exit status and a message that
    // names the icon it was saving.
    const std::string cli = "env -u XDG_RUNTIME_DIR TMPDIR=" + Quote(root.path()) + " " + Quote(BQW_CLI_PATH) + " ";
    std::string output;
    EXPECT_EQ(test::RunCommand(cli + Quote(test::CorpusFile("jpeg/testorig.jpg")) + " " + Quote(dir / "cj.ico"), &output),
              0)
        << output;
    EXPECT_EQ(test::RunCommand(cli + Quote(test::CorpusFile("bmp/g/rgb24.bmp")) + " " + Quote(dir / "cb.ico"), &output),
              1);
    EXPECT_EQ(output.rfind("brightquillwerk-cli: Cannot write the icon to \"" + (dir / "cb.ico").string() +
                               "\" without scratch space. Cannot create file \"" + folder,
                           0),
              0u)
        << output;
    EXPECT_NE(output.find(SystemErrorText(ENOSPC)), std::string::npos) << output;
    EXPECT_FALSE(fs::exists(dir / "cb.ico"));
}

// The command with standard output on a pipe whose reader is gone; its exit
// status, and what it said on standard error.
int RunWithNoReader(const std::vector<std::string>& arguments, const fs::path& scratchRoot, std::string& errors)
{
    int out[2];
    int err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0)
        return -1;
    ::close(out[0]);
    const pid_t child = test::StartCommand(arguments, scratchRoot, out[1], err[1]);
    ::close(out[1]);
    ::close(err[1]);
    char buffer[512];
    errors.clear();
    for (ssize_t n; (n = ::read(err[0], buffer, sizeof buffer)) > 0;)
        errors.append(buffer, std::size_t(n));
    ::close(err[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(ScratchFolder, ARunWhoseReaderIsGoneLeavesNoScratchFolder)
{
    // A bitmap, so that the run has a scratch folder to leave.
    TempDir scratch;
    TempDir out;
    const std::string picture = test::CorpusFile("bmp/g/rgb24.bmp").string();
    std::string errors;
    // The icon itself into the broken pipe: a failed write.
    EXPECT_EQ(RunWithNoReader({BQW_CLI_PATH, picture, "-"}, scratch.path(), errors), 1);
    EXPECT_EQ(errors, "brightquillwerk-cli: Cannot write to standard output. " + SystemErrorText(EPIPE) + ".\n");
    EXPECT_TRUE(fs::is_empty(scratch.path()));
    // Only the closing line: the icon is saved, and the run ends as written.
    EXPECT_EQ(RunWithNoReader({BQW_CLI_PATH, picture, (out / "fav.ico").string()}, scratch.path(), errors), 0) << errors;
    EXPECT_TRUE(fs::exists(out / "fav.ico"));
    EXPECT_TRUE(fs::is_empty(scratch.path()));
}

} // namespace
} // namespace bqw
