// The scratch folder: made only when a file in it is needed, in the scratch
// root that the environment names, with the process ID in its name; folders of
// processes that are gone are removed at start; a root that cannot take it is
// an error when, and only when, the folder is needed.
#include "TestSupport.h"

#include "graphics/Exceptions.h"
#include "graphics/ScratchRoot.h"
#include "render/IconRequest.h"

#include <gtest/gtest.h>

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

TEST(ScratchFolder, TheRootIsXdgRuntimeDirElseTmpdirElseTmp)
{
    struct Case {
        const char* runtime; // nullptr: unset
        const char* tmp;
        const char* root;
    };
    for (const Case& c : {Case{"/run/user/1000", "/var/tmp", "/run/user/1000"}, Case{nullptr, "/var/tmp", "/var/tmp"},
                          Case{"", "/var/tmp", "/var/tmp"}, Case{nullptr, nullptr, "/tmp"}, Case{"", "", "/tmp"}}) {
        const ScopedEnv runtime("XDG_RUNTIME_DIR", c.runtime);
        const ScopedEnv tmp("TMPDIR", c.tmp);
        EXPECT_EQ(ScratchRoot(), fs::path(c.root)) << (c.runtime ? c.runtime : "unset") << ", "
                                                   << (c.tmp ? c.tmp : "unset");
    }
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

TEST(ScratchFolder, ARootThatCannotTakeItIsAnErrorOnlyWhenItIsNeeded)
{
    TempDir dir;
    test::WriteText(dir / "a-file", "x");
    // Missing, and not a folder: read-only would not stop root.
    for (const fs::path& root : {dir / "gone", dir / "a-file"}) {
        SCOPED_TRACE(root);
        const ScratchRootIs scratchRoot(root);
        ScratchFolder scratch; // at start: no error
        try {
            scratch.path();
            ADD_FAILURE() << "made a scratch folder in " << root;
        } catch (const EFCreateError& e) {
            const std::string message = e.what();
            EXPECT_EQ(message.rfind("Cannot create file \"" + (root / "brightquillwerk-").string(), 0), 0u) << message;
        }

        // A JPEG needs no scratch space; a bitmap's intermediate JPEG does.
        EXPECT_TRUE(RunIconRequest(test::CorpusFile("jpeg/testorig.jpg"), dir / "j.ico", {}, scratch));
        EXPECT_THROW(RunIconRequest(test::CorpusFile("bmp/g/rgb24.bmp"), dir / "b.ico", {}, scratch), EFCreateError);
        EXPECT_FALSE(fs::exists(dir / "b.ico"));

        // The headless command: the same, as an exit status and a message.
        const std::string cli = "env -u XDG_RUNTIME_DIR TMPDIR=" + Quote(root) + " " + Quote(BQW_CLI_PATH) + " ";
        std::string output;
        EXPECT_EQ(test::RunCommand(cli + Quote(test::CorpusFile("jpeg/testorig.jpg")) + " " + Quote(dir / "cj.ico"),
                                   &output),
                  0)
            << output;
        EXPECT_EQ(test::RunCommand(cli + Quote(test::CorpusFile("bmp/g/rgb24.bmp")) + " " + Quote(dir / "cb.ico"),
                                   &output),
                  1);
        EXPECT_EQ(output.rfind("brightquillwerk-cli: Cannot create file \"" + (root / "brightquillwerk-").string(), 0), 0u)
            << output;
        EXPECT_FALSE(fs::exists(dir / "cb.ico"));
        fs::remove(dir / "j.ico");
        fs::remove(dir / "cj.ico");
    }
}

} // namespace
} // namespace bqw
