// A website's set of favicons written into one folder all at once. Each file
// ends as one saved alone would (replaced with its mode, owner and attributes,
// written in place for a second link or through a link); FIFOs, devices,
// the picture itself and links of strangers are refused;
// every failure before or during the commit, and every interrupt caught
// before the commit point, leaves the folder exactly as it was: no new,
// half-written or stray file, no folder made, the files beside the set
// untouched, nothing in the scratch root. An interrupt after the commit point
// undoes nothing, and two sets of one folder take turns.
#include "TestSupport.h"

#include "base/Interrupts.h"
#include "base/ScratchRoot.h"
#include "base/UniqueFd.h"
#include "icons/ReplaceFiles.h"
#include "icons/WriteFailureMessage.h"
#include "render/WriteFailure.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <pwd.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>

namespace bqw {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// The set, in the order of the names, which is the order it is prepared in.
const std::vector<std::string> kNames = {"apple-touch-icon.png", "favicon.ico",  "icon-192.png",
                                         "icon-512.png",         "icon-mask.png", "icon.svg",
                                         "manifest.webmanifest"};

// Builds a file's bytes from text, padded with '.' up to size; a size of 0, or one below the
// text's length, leaves the text as it is. So Content("new icon.svg", 3000) is those 12 bytes
// followed by 2988 dots.
Bytes Content(const std::string& text, std::size_t size = 0)
{
    Bytes bytes(text.begin(), text.end());
    if (bytes.size() < size)
        bytes.resize(size, '.');
    return bytes;
}

// A set whose every file says which set and which file it is; sizes make some larger.
std::vector<NamedContent> SetOf(const std::string& tag, const std::map<std::string, std::size_t>& sizes = {})
{
    // Each file's text is the tag, a space and the name, such as "new favicon.ico". A name missing
    // from sizes gets size 0 and is not padded.
    std::vector<NamedContent> set;
    for (const std::string& name : kNames) {
        const auto size = sizes.find(name);
        set.push_back({name, Content(tag + " " + name, size == sizes.end() ? 0 : size->second)});
    }
    return set;
}

// Sum of every file's byte count; a save that writes the whole set is expected to report exactly
// this as its result.
std::int32_t TotalSize(const std::vector<NamedContent>& set)
{
    std::int32_t total = 0;
    for (const NamedContent& file : set)
        total += std::int32_t(file.bytes.size());
    return total;
}

// What one name under a folder is, as far as a save may change it.
struct Entry {
    // ListingOf sets this from the file type; '?' stays for any other type, such as a socket or a
    // device.
    char kind = '?'; // f file, d folder, l link, p FIFO
    // The whole st_mode, type bits included; checks that care only about permissions mask it with
    // 07777.
    mode_t mode = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    ino_t inode = 0;
    // A file written in place keeps a count of 2 when it has a second link elsewhere.
    nlink_t links = 0;
    std::string content; // a file's bytes, a link's target
    // Defaulted equality compares every field, inode and link count included, so a file replaced
    // by another one with the same bytes still differs.
    bool operator==(const Entry&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Entry& e)
{
    // Prints an Entry in gtest failure messages. std::oct stays set on the stream, so std::dec is
    // restored before the owner is printed.
    return out << e.kind << " " << std::oct << (e.mode & 07777) << std::dec << " " << e.uid << ":" << e.gid << " #"
               << e.inode << " x" << e.links << " \"" << e.content << "\"";
}

using Listing = std::map<std::string, Entry>;

// Every name under root (links not followed) with what it is.
Listing ListingOf(const fs::path& root)
{
    Listing listing;
    // The iterator does not enter linked folders by default, and lstat describes a link itself, so
    // a link is listed once, as a link.
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        struct stat st{};
        // A name that vanishes between the iteration and lstat is left out instead of failing the
        // listing.
        if (::lstat(item.path().c_str(), &st) != 0)
            continue;
        Entry e{'?', st.st_mode, st.st_uid, st.st_gid, st.st_ino, st.st_nlink, {}};
        if (S_ISREG(st.st_mode)) {
            e.kind = 'f';
            // Read through its name, so two hard links of one file both show its current content.
            const Bytes bytes = ReadBytes(item.path());
            e.content.assign(bytes.begin(), bytes.end());
        } else if (S_ISLNK(st.st_mode)) {
            e.kind = 'l';
            // The target as stored, not resolved, so "../assets/logo.svg" is compared as written.
            e.content = fs::read_symlink(item.path()).string();
        } else {
            e.kind = S_ISDIR(st.st_mode) ? 'd' : S_ISFIFO(st.st_mode) ? 'p' : '?';
        }
        // Keys are relative to root, such as "icons/favicon.ico", so two listings of different
        // roots compare by their inner paths.
        listing[item.path().lexically_relative(root).string()] = e;
    }
    return listing;
}

// Where a case saves. The set's folder is root/icons unless the case says
// otherwise; root is a folder of its own or a small tmpfs; the scratch root
// is empty.
class Site {
public:
    // dir and scratchDir are declared before root and scratch, so they exist when these are
    // initialised from their paths.
    Site() : root(dir.path()), folder(root / "icons"), scratch(scratchDir.path()) {}
    ~Site()
    {
        // Undo steps run last-registered first. A destructor's body runs before its members are
        // destroyed, so mounts are detached while the temporary folders still exist.
        for (auto it = undo.rbegin(); it != undo.rend(); ++it)
            (*it)();
    }
    Site(const Site&) = delete;
    Site& operator=(const Site&) = delete;

    // root on a tmpfs of 64 KB; why the case cannot run here, or "".
    std::string onTinyDisk()
    {
        // When the tmpfs could not be mounted, the reason is returned and root stays where it was.
        disk.emplace("size=64k");
        if (!disk->mounted())
            return "mounting a tmpfs is not permitted here";
        // folder was derived from the old root, so it is built again; scratch stays on its own
        // folder.
        root = disk->path();
        folder = root / "icons";
        return "";
    }
    // Fills root's disk until at most room bytes are free.
    void fill(std::uint64_t room) const
    {
        struct statvfs fs{};
        ASSERT_EQ(::statvfs(root.c_str(), &fs), 0);
        // Inside fill, the local fs hides the namespace alias. Free bytes a user may still take:
        // blocks free to users times the fragment size.
        const std::uint64_t available = std::uint64_t(fs.f_bavail) * fs.f_frsize;
        ASSERT_GT(available, room);
        // One filler file takes all but room bytes: with 50000 bytes free and room 32768, it is
        // 17232 bytes. A failed ASSERT here returns from fill only.
        test::WriteBytes(root / "filler", Bytes(available - room, 'f'));
    }
    // The earlier set in the folder, mode 640.
    void earlierSet() const
    {
        fs::create_directories(folder);
        for (const NamedContent& file : SetOf("earlier")) {
            test::WriteBytes(folder / file.name, file.bytes);
            // The mode is set outright, so a replaced file's expected mode does not depend on the
            // umask.
            fs::permissions(folder / file.name, fs::perms(0640));
        }
    }
    // Holds the lock of path, as another save would.
    void holdLock(const fs::path& path)
    {
        // The descriptor is kept in held, so the lock lasts as long as the Site. A read-only open
        // lets the same call lock a folder as well as a file.
        held.emplace_back(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_EQ(::flock(held.back().get(), LOCK_EX), 0);
    }

    // Members are destroyed in reverse order, so held descriptors are closed before the temporary
    // folders and the tmpfs go.
    std::optional<test::Tmpfs> disk;
    test::TempDir dir;
    std::optional<test::Tmpfs> scratchDisk;
    test::TempDir scratchDir;
    fs::path root;
    fs::path folder;
    fs::path scratch;
    std::vector<UniqueFd> held;               // locks held, FIFOs read
    std::vector<std::function<void()>> undo;  // mounts to take away first
};

// The name of the file a descriptor writes to.
std::string WrittenFile(int fd)
{
    std::error_code ec;
    // /proc/self/fd/<fd> is a link to the opened file. The error_code overload turns a failed read
    // into an empty name instead of an exception.
    return fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec).filename().string();
}

// Whether fd writes name's content of a set of kNames: into the file itself
// (in place) or into its new file in the stage, named by its index.
bool Writes(int fd, const std::string& name)
{
    const std::string file = WrittenFile(fd);
    // The index of name in kNames, or kNames.size() when name is not one of them.
    const auto index = std::find(kNames.begin(), kNames.end(), name) - kNames.begin();
    // "icon-192.png" is at index 2, so its content is matched in a file named "icon-192.png" or
    // "new.2".
    return file == name || file == "new." + std::to_string(index);
}

// Fails every write of name's content with error.
WriteCall FailWriting(std::string name, int error)
{
    // Any other descriptor passes through to ::write, so only the chosen file's content fails,
    // with errno set as a failing write(2) sets it.
    return [name = std::move(name), error](int fd, const void* data, std::size_t size) -> ssize_t {
        if (!Writes(fd, name))
            return ::write(fd, data, size);
        errno = error;
        return -1;
    };
}

// Catches SIGINT while name's content is written: after its first half, or
// after its last byte.
WriteCall InterruptWriting(std::string name, bool afterHalf)
{
    return [name = std::move(name), afterHalf](int fd, const void* data, std::size_t size) -> ssize_t {
        // Once CaughtInterrupt reports the signal, writes pass through, so SIGINT is raised on the
        // first matching write only.
        if (!Writes(fd, name) || CaughtInterrupt())
            return ::write(fd, data, size);
        ::raise(SIGINT);
        // Cases using this set interrupted, so the signal lands in InChild's child. With
        // afterHalf, a size of 15 is written as a short write of 8 bytes.
        return ::write(fd, data, afterHalf ? (size + 1) / 2 : size);
    };
}

// Runs the save in a child process that catches interrupts as the command
// does (a caught one stays caught: not in this process); its report.
WriteReport InChild(const std::function<WriteReport()>& save)
{
    // The report comes back through a pipe; when no pipe can be made, the result is -100 with
    // errno.
    int ends[2];
    if (::pipe(ends) != 0)
        return {-100, errno};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ends[0]);
        // The child catches interrupts, so a SIGINT raised by a write call is recorded there
        // instead of ending the test process.
        CatchInterrupts();
        const WriteReport r = save();
        // Message layout: the raw bytes of result, then of systemError, then failedFile and
        // destination, each ended by '\n'.
        std::string message(reinterpret_cast<const char*>(&r.result), sizeof r.result);
        message.append(reinterpret_cast<const char*>(&r.systemError), sizeof r.systemError);
        // The child then leaves through _exit, skipping atexit handlers and gtest's teardown; its
        // status is 0 only if the whole message went out.
        message += r.failedFile + '\n' + r.destination + '\n';
        ::_exit(::write(ends[1], message.data(), message.size()) == ssize_t(message.size()) ? 0 : 1);
    }
    ::close(ends[1]);
    // The parent closed its write end, so read returns 0 once the child has exited, and the loop
    // below ends.
    std::string message;
    char buffer[4096];
    for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;)
        message.append(buffer, std::size_t(n));
    ::close(ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child that died before writing leaves a short message, read as result -100 and systemError
    // 0.
    WriteReport r{-100, 0};
    if (message.size() < sizeof r.result + sizeof r.systemError)
        return r;
    std::memcpy(&r.result, message.data(), sizeof r.result);
    std::memcpy(&r.systemError, message.data() + sizeof r.result, sizeof r.systemError);
    const std::string names = message.substr(sizeof r.result + sizeof r.systemError);
    const std::size_t line = names.find('\n');
    r.failedFile = names.substr(0, line);
    // The length drops the final '\n': for "a\nb\n", line is 1 and substr(2, 1) is "b".
    r.destination = names.substr(line + 1, names.size() - line - 2);
    return r;
}

std::string TextOf(const fs::path& path)
{
    const Bytes bytes = ReadBytes(path);
    return {bytes.begin(), bytes.end()};
}

mode_t Umask()
{
    // A umask can be read only by setting one, so it is set to 0 and restored at once; with 022,
    // new files are expected at 0644 and folders at 0755.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// ---- Sets that fail ----

struct FailureCase {
    const char* what;
    // Prepares the site; why the case cannot run here, or "".
    std::function<std::string(Site&)> prepare;
    // The report.result the case expects, such as kWriteFailed or kCannotCreate; the lock cases
    // expect systemError 0.
    std::int32_t result;
    int error;
    // What failedFile names.
    std::function<fs::path(const Site&)> failed;
    // Built when the case runs, so each run gets a fresh call.
    std::function<WriteCall()> write = [] { return WriteCall(); };
    bool interrupted = false; // run in a child that catches interrupts
    std::function<std::vector<NamedContent>()> files = [] { return SetOf("new"); };
    // The lock cases cut this to 300 ms, so a held lock ends the save quickly.
    std::chrono::milliseconds lockLimit = kLockGiveUp;
};

// An earlier set with a file beside it, one of the set with a second link
// outside the folder, and one that is a link to a file elsewhere.
std::string EarlierSetAmongOthers(Site& s)
{
    // Adds index.html beside the set, a second link of icon-mask.png at root/mask-copy.png, and
    // icon.svg as a relative link to assets/logo.svg.
    s.earlierSet();
    test::WriteText(s.folder / "index.html", "<html>");
    // With a second link, this member is written in place; the case that fails during the commit
    // relies on this.
    fs::create_hard_link(s.folder / "icon-mask.png", s.root / "mask-copy.png");
    fs::create_directory(s.root / "assets");
    test::WriteText(s.root / "assets" / "logo.svg", "<svg/>");
    fs::remove(s.folder / "icon.svg");
    fs::create_symlink("../assets/logo.svg", s.folder / "icon.svg");
    return "";
}

std::string MissingFolderAndParent(Site& s)
{
    // Neither root/site nor root/site/icons exists, so listing equality also shows that no folder
    // was made.
    s.folder = s.root / "site" / "icons";
    return "";
}

fs::path Folder(const Site& s)
{
    return s.folder;
}

std::function<fs::path(const Site&)> Member(const std::string& name)
{
    // The expected failedFile, computed after prepare, since prepare may move the folder.
    return [name](const Site& s) { return s.folder / name; };
}

std::function<std::vector<NamedContent>()> Named(std::vector<std::string> names)
{
    // Every member holds "new"; these sets test names, not contents.
    return [names] {
        std::vector<NamedContent> set;
        for (const std::string& name : names)
            set.push_back({name, Content("new")});
        return set;
    };
}

// Fields in order: what, prepare, result, error, failed, then optionally write, interrupted, files
// and lockLimit.
const FailureCase kFailures[] = {
    {"a write of the third file fails", EarlierSetAmongOthers, kWriteFailed, ENOSPC, Member("icon-192.png"),
     [] { return FailWriting("icon-192.png", ENOSPC); }},
    {"a write of the third file fails, the folder and its parent missing", MissingFolderAndParent, kWriteFailed,
     ENOSPC, Member("icon-192.png"), [] { return FailWriting("icon-192.png", ENOSPC); }},
    {"a write in place fails during the commit", EarlierSetAmongOthers, kWriteFailed, EDQUOT,
     Member("icon-mask.png"), [] { return FailWriting("icon-mask.png", EDQUOT); }},
    {"an interrupt caught while the third file is written", EarlierSetAmongOthers, kWriteFailed, EINTR,
     Member("icon-192.png"), [] { return InterruptWriting("icon-192.png", true); }, true},
    {"an interrupt caught after the last byte of the last file, the folder missing", MissingFolderAndParent,
     kWriteFailed, EINTR, Folder, [] { return InterruptWriting("manifest.webmanifest", false); }, true},
    {"the disk fills up", [](Site& s) {
         // An empty reason means the tmpfs is mounted; the 100 KB icon-512.png cannot fit in 64
         // KB, so a real write fails with ENOSPC.
         std::string skip = s.onTinyDisk();
         if (skip.empty())
             s.earlierSet();
         return skip;
     }, kWriteFailed, ENOSPC, Member("icon-512.png"), [] { return WriteCall(); }, false,
     [] { return SetOf("new", {{"icon-512.png", 100 * 1024}}); }},
    {"a file written in place finds no room for its larger content", [](Site& s) {
         std::string skip = s.onTinyDisk();
         if (skip.empty()) {
             s.earlierSet();
             // The second link makes icon-mask.png a write in place, so its 40 KB content must
             // grow the existing file.
             fs::create_hard_link(s.folder / "icon-mask.png", s.root / "mask-copy.png");
             // Room for the six temporary files, not for the seventh file's growth.
             s.fill(8 * 4096);
         }
         return skip;
     }, kWriteFailed, ENOSPC, Member("icon-mask.png"), [] { return WriteCall(); }, false,
     [] { return SetOf("new", {{"icon-mask.png", 40 * 1024}}); }},
    {"an earlier run left a stage that is not a folder of this user's", [](Site& s) {
         s.earlierSet();
         // A plain file where the stage would go; the save must fail with EEXIST naming it and
         // leave it untouched.
         test::WriteText(s.folder / ".brightquillwerk-set", "someone else's");
         return std::string();
     }, kCannotCreate, EEXIST, Member(".brightquillwerk-set")},
    {"the stage's name as a member", MissingFolderAndParent, kCannotCreate, EINVAL, Member(".brightquillwerk-set"),
     [] { return WriteCall(); }, false, Named({".brightquillwerk-set"})},
    {"another save holds the last file's lock", [](Site& s) {
         s.earlierSet();
         // The earlier members are prepared first; the wait for this lock then gives up after
         // lockLimit.
         s.holdLock(s.folder / "manifest.webmanifest");
         return std::string();
     }, kLockTimedOut, 0, Member("manifest.webmanifest"), [] { return WriteCall(); }, false,
     [] { return SetOf("new"); }, std::chrono::milliseconds(300)},
    {"another set holds the folder's lock", [](Site& s) {
         s.earlierSet();
         s.holdLock(s.folder);
         return std::string();
     }, kLockTimedOut, 0, Folder, [] { return WriteCall(); }, false, [] { return SetOf("new"); },
     std::chrono::milliseconds(300)},
    {"the folder is a file", [](Site& s) {
         // The folder's own path is a regular file: ENOTDIR.
         test::WriteText(s.folder, "a file");
         return std::string();
     }, kCannotCreate, ENOTDIR, Folder},
    {"a folder on the way is a file", [](Site& s) {
         test::WriteText(s.root / "file", "a file");
         s.folder = s.root / "file" / "icons";
         return std::string();
     }, kCannotCreate, ENOTDIR, Folder},
    {"a file of the set is a folder", [](Site& s) {
         s.earlierSet();
         fs::remove(s.folder / "icon.svg");
         fs::create_directory(s.folder / "icon.svg");
         // A file inside the member that is a folder; listing equality shows that it stays.
         test::WriteText(s.folder / "icon.svg" / "inside", "kept");
         return std::string();
     }, kCannotCreate, EISDIR, Member("icon.svg")},
    {"a file of the set is a FIFO that nobody reads", [](Site& s) {
         // Nothing opens this FIFO for reading.
         s.earlierSet();
         fs::remove(s.folder / "icon.svg");
         ::mkfifo((s.folder / "icon.svg").c_str(), 0644);
         return std::string();
     }, kCannotCreate, EINVAL, Member("icon.svg")},
    {"two names lead to one file", [](Site& s) {
         s.earlierSet();
         fs::remove(s.folder / "icon.svg");
         // icon.svg leads to favicon.ico, so two members of the set reach one file.
         fs::create_symlink("favicon.ico", s.folder / "icon.svg");
         return std::string();
     }, kCannotCreate, EINVAL, Member("icon.svg")},
    {"a file of the set is a second hard link of another", [](Site& s) {
         s.earlierSet();
         fs::remove(s.folder / "icon.svg");
         // One inode under two member names.
         fs::create_hard_link(s.folder / "favicon.ico", s.folder / "icon.svg");
         return std::string();
     }, kCannotCreate, EINVAL, Member("icon.svg")},
    {"a dangling link leads to another new file of the set", [](Site& s) {
         fs::create_directories(s.folder);
         // favicon.ico points at icon.svg, which the set would make too; no file exists yet.
         fs::create_symlink("icon.svg", s.folder / "favicon.ico");
         return std::string();
     }, kCannotCreate, EINVAL, Member("icon.svg")},
    {"an empty name", MissingFolderAndParent, kCannotCreate, EINVAL, Member(""), [] { return WriteCall(); }, false,
     Named({"favicon.ico", ""})},
    {"the name \"..\"", MissingFolderAndParent, kCannotCreate, EINVAL, Member(".."), [] { return WriteCall(); },
     false, Named({".."})},
    {"the name \".\"", MissingFolderAndParent, kCannotCreate, EINVAL, Member("."), [] { return WriteCall(); },
     false, Named({"."})},
    {"a name with a '/'", MissingFolderAndParent, kCannotCreate, EINVAL, Member("sub/favicon.ico"),
     [] { return WriteCall(); }, false, Named({"sub/favicon.ico"})},
    {"a name twice", MissingFolderAndParent, kCannotCreate, EINVAL, Member("favicon.ico"),
     [] { return WriteCall(); }, false, Named({"favicon.ico", "icon.svg", "favicon.ico"})},
};

TEST(ReplaceFiles, AFailureOrAnInterruptBeforeTheCommitPointLeavesTheFolderExactlyAsItWas)
{
    // Each case gets a fresh Site, so cases cannot see each other's files.
    for (const FailureCase& c : kFailures) {
        SCOPED_TRACE(c.what);
        Site s;
        const std::string skip = c.prepare(s);
        if (!skip.empty()) {
            // gtest cannot skip one iteration, so a skipped case is printed in gtest's style and
            // the loop goes on.
            std::cout << "[ SKIPPED  ] " << c.what << ": " << skip << "\n";
            continue;
        }
        // Taken after prepare, so it holds everything the case set up.
        const Listing before = ListingOf(s.root);
        const std::vector<NamedContent> files = c.files();
        const WriteCall write = c.write();
        const auto save = [&] {
            // The scratch root is set only while ReplaceFiles runs, inside the child when the case
            // is interrupted.
            const test::ScratchRootIs scratch(s.scratch);
            return ReplaceFiles(s.folder, files, write, LockWait{{}, c.lockLimit});
        };
        // Interrupted cases run in a forked child, so the caught SIGINT stays caught there and not
        // in this process.
        const WriteReport report = c.interrupted ? InChild(save) : save();

        EXPECT_EQ(report.result, c.result);
        EXPECT_EQ(report.systemError, c.error) << SystemErrorText(report.systemError);
        EXPECT_EQ(report.failedFile, c.failed(s).string());
        const std::string message = WriteFailureMessage(report.destination, report);
        // A failure naming the scratch root gets the scratch message, whose destination is the
        // set's last file. Any other failure names one file as both destination and failedFile,
        // and the message quotes it.
        if (report.failedFile == s.scratch.string()) {
            EXPECT_EQ(message, ScratchFailureMessage((s.folder / "manifest.webmanifest").string(),
                                                     s.scratch.string(), c.error));
        } else {
            EXPECT_EQ(report.destination, report.failedFile);
            EXPECT_NE(message.find("\"" + report.destination + "\""), std::string::npos) << message;
        }
        // Owners, modes, inodes, link counts and contents are all compared, across the whole root,
        // not only the folder.
        EXPECT_EQ(ListingOf(s.root), before);
        EXPECT_TRUE(fs::is_empty(s.scratch)) << "the scratch root keeps something";
    }
}

// ---- Sets that are written ----

// What a file of the set must end as.
enum class Ends {
    New,      // made, with the mode a new file gets
    Replaced, // another file in its place, with the earlier one's mode, owner and group
    InPlace,  // the same file, holding the new content
};

// A set's file: where its content must be (relative to the site's root), and how it gets there.
struct Landing {
    // Relative to the site's root, such as "assets/logo.svg" for a member reached through a link.
    fs::path file;
    Ends ends;
};

struct SuccessCase {
    const char* what;
    // Prepares the site and says where the files that are not plainly new or
    // replaced in the folder land; why the case cannot run here in skip.
    std::function<std::map<std::string, Landing>(Site&, std::string& skip)> prepare;
    std::function<WriteCall()> write = [] { return WriteCall(); };
    bool interrupted = false;
    // What else the case holds the files to.
    std::function<void(const Site&)> check = [](const Site&) {};
};

std::string AttributeOf(const fs::path& path, const char* name)
{
    char value[256];
    // A 256-byte buffer; a missing attribute and a longer value both read as "missing".
    const ssize_t n = ::getxattr(path.c_str(), name, value, sizeof value);
    return n < 0 ? "missing" : std::string(value, std::size_t(n));
}

const SuccessCase kSuccesses[] = {
    {"into a missing folder, its parent missing too", [](Site& s, std::string&) {
         // An empty map: every member is expected New inside root/site/icons, and both folders are
         // made with the new folder mode.
         s.folder = s.root / "site" / "icons";
         return std::map<std::string, Landing>();
     }},
    {"over an earlier set, beside other files that stay", [](Site& s, std::string&) {
         // index.html, a temporary-looking name and old/favicon.ico must all come through
         // unchanged.
         s.earlierSet();
         test::WriteText(s.folder / "index.html", "<html>");
         // Named as a temporary file would be, and not one of this set's.
         test::WriteText(s.folder / ".favicon.ico.Ab12Cd", "someone else's");
         fs::create_directory(s.folder / "old");
         test::WriteText(s.folder / "old" / "favicon.ico", "older");
         // This case's check reads the attribute again after the save, so a replaced favicon.ico
         // must carry it over.
         EXPECT_EQ(::setxattr((s.folder / "favicon.ico").c_str(), "user.origin", "drawn", 5, 0), 0);
         return std::map<std::string, Landing>();
     }, [] { return WriteCall(); }, false,
     [](const Site& s) { EXPECT_EQ(AttributeOf(s.folder / "favicon.ico", "user.origin"), "drawn"); }},
    {"a file with a second link, links to files elsewhere, a dangling link", [](Site& s, std::string&) {
         s.earlierSet();
         fs::create_hard_link(s.folder / "icon-mask.png", s.root / "mask-copy.png");
         fs::create_directory(s.root / "assets");
         test::WriteText(s.root / "assets" / "logo.svg", "<svg/>");
         fs::remove(s.folder / "icon.svg");
         // Content goes through the link into assets/logo.svg, written in place; the link itself
         // stays.
         fs::create_symlink("../assets/logo.svg", s.folder / "icon.svg");
         fs::remove(s.folder / "icon-512.png");
         // An absolute link to a missing file; the save is expected to make assets/big.png as a
         // new file.
         fs::create_symlink(s.root / "assets" / "big.png", s.folder / "icon-512.png");
         return std::map<std::string, Landing>{{"icon-mask.png", {"icons/icon-mask.png", Ends::InPlace}},
                                               {"icon.svg", {"assets/logo.svg", Ends::InPlace}},
                                               {"icon-512.png", {"assets/big.png", Ends::New}}};
     }},
    {"files owned by nobody", [](Site& s, std::string& skip) {
         s.earlierSet();
         // Chowning to nobody needs root. Replaced members must keep nobody as owner and group,
         // since Entry equality includes uid and gid.
         const passwd* nobody = ::getpwnam("nobody");
         if (::geteuid() != 0 || !nobody)
             skip = "needs root";
         else
             for (const std::string& name : kNames)
                 EXPECT_EQ(::chown((s.folder / name).c_str(), nobody->pw_uid, nobody->pw_gid), 0);
         return std::map<std::string, Landing>();
     }},
    {"a file mounted over", [](Site& s, std::string& skip) {
         s.earlierSet();
         const fs::path target = s.folder / "favicon.ico";
         // Binds favicon.ico over itself, making it a mount point; a mount point cannot be renamed
         // over, so the expected landing is in place.
         if (::mount(target.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0)
             skip = "mounting is not permitted here";
         else
             s.undo.emplace_back([target] { ::umount2(target.c_str(), MNT_DETACH); });
         return std::map<std::string, Landing>{{"favicon.ico", {"icons/favicon.ico", Ends::InPlace}}};
     }},
    {"an interrupt caught during a write in place, after the commit point", [](Site& s, std::string&) {
         s.earlierSet();
         // The second link makes icon-mask.png the write in place that InterruptWriting interrupts
         // halfway; the save must still report every byte.
         fs::create_hard_link(s.folder / "icon-mask.png", s.root / "mask-copy.png");
         return std::map<std::string, Landing>{{"icon-mask.png", {"icons/icon-mask.png", Ends::InPlace}}};
     }, [] { return InterruptWriting("icon-mask.png", true); }, true},
};

TEST(ReplaceFiles, EveryFileEndsAsItWouldAloneAndNothingElseChanges)
{
    // Computed once from the process umask, which Umask leaves as it found it.
    const mode_t newFile = 0666 & ~Umask();
    const mode_t newFolder = 0777 & ~Umask();
    for (const SuccessCase& c : kSuccesses) {
        SCOPED_TRACE(c.what);
        Site s;
        std::string skip;
        std::map<std::string, Landing> landings = c.prepare(s, skip);
        if (!skip.empty()) {
            std::cout << "[ SKIPPED  ] " << c.what << ": " << skip << "\n";
            continue;
        }
        // Such as "icons" or "site/icons"; member paths in the listings are built from it.
        const fs::path folder = s.folder.lexically_relative(s.root);
        const Listing before = ListingOf(s.root);
        // Every other member lands in the folder: Replaced when that name was listed before, New
        // otherwise.
        for (const std::string& name : kNames)
            if (!landings.contains(name))
                landings[name] = {folder / name, before.contains((folder / name).string()) ? Ends::Replaced : Ends::New};

        const std::vector<NamedContent> files = SetOf("new");
        const WriteCall write = c.write();
        const auto save = [&] {
            const test::ScratchRootIs scratch(s.scratch);
            return ReplaceFiles(s.folder, files, write);
        };
        const WriteReport report = c.interrupted ? InChild(save) : save();
        // A failed save ends the test, since every check after it reads the landed files; the
        // message explains the failure.
        ASSERT_EQ(report.result, TotalSize(files)) << WriteFailureMessage(report.destination, report);
        const Listing after = ListingOf(s.root);

        // Starts as the earlier tree; each path the save may change is set to its new entry after
        // its own checks, so the last comparison catches a change anywhere else.
        Listing expected = before;
        for (const NamedContent& file : files) {
            SCOPED_TRACE(file.name);
            const Landing& landing = landings[file.name];
            const std::string path = landing.file.string();
            ASSERT_TRUE(after.contains(path));
            const Entry& now = after.at(path);
            const std::string content(file.bytes.begin(), file.bytes.end());
            EXPECT_EQ(now.content, content);
            // A new file's owner and inode are not predicted; only its content and mode are
            // checked.
            if (landing.ends == Ends::New) {
                EXPECT_EQ(now.mode & 07777, newFile);
                expected[path] = now;
                continue;
            }
            Entry was = before.at(path);
            // The inode must change for a replaced file and stay for one written in place.
            EXPECT_EQ(now.inode != was.inode, landing.ends == Ends::Replaced) << "not the road of a file saved alone";
            // Its mode, owner, group and links as they were; its content new.
            was.content = content;
            // Content and inode are taken from now, so the comparison holds mode, owner, group and
            // link count to their earlier values.
            was.inode = now.inode;
            EXPECT_EQ(now, was);
            expected[path] = now;
        }
        // Walks up through folders missing before: for "site/icons", then "site", stopping at ""
        // or at a folder that existed; each made one needs the new folder mode.
        for (fs::path made = folder; !made.empty() && !before.contains(made.string()); made = made.parent_path()) {
            ASSERT_TRUE(after.contains(made.string()));
            EXPECT_EQ(after.at(made.string()).mode & 07777, newFolder) << made;
            expected[made.string()] = after.at(made.string());
        }
        // A second link of a file written in place sees its new content.
        if (before.contains("mask-copy.png")) {
            // mask-copy.png shares icon-mask.png's inode, so only its content is expected to
            // change.
            Entry copy = before.at("mask-copy.png");
            copy.content = after.at("icons/icon-mask.png").content;
            expected["mask-copy.png"] = copy;
        }
        // Nothing else came, went or changed.
        EXPECT_EQ(after, expected);
        c.check(s);
        EXPECT_TRUE(fs::is_empty(s.scratch)) << "the scratch root keeps something";
    }
}

// ---- Two sets of one folder ----

TEST(ReplaceFiles, TwoSetsOfOneFolderTakeTurns)
{
    // The first set pauses while it writes its first file into a folder that
    // did not exist; the second, started then, must not write anything before
    // the first has ended, and its set is what stays, whole.
    for (const bool earlier : {false, true}) {
        SCOPED_TRACE(earlier ? "over an earlier set" : "into a new folder");
        Site s;
        if (earlier)
            s.earlierSet();
        // One scratch root for both saves, for the whole iteration.
        const test::ScratchRootIs scratch(s.scratch);
        const std::vector<NamedContent> first = SetOf("first");
        const std::vector<NamedContent> second = SetOf("second");
        std::atomic<bool> paused = false;
        const WriteCall pausing = [&](int fd, const void* data, std::size_t size) {
            // exchange returns the earlier value, so only the first call sleeps 300 ms; later
            // writes go straight through.
            if (!paused.exchange(true))
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            return ::write(fd, data, size);
        };
        // Whether the first set was whole in the folder when the second began to write.
        std::optional<bool> firstWasWhole;
        const WriteCall noting = [&](int fd, const void* data, std::size_t size) {
            // Only the second set's first write checks; firstWasWhole stays empty if that set
            // never writes.
            if (!firstWasWhole) {
                firstWasWhole = true;
                for (const NamedContent& file : first)
                    if (!fs::exists(s.folder / file.name) || ReadBytes(s.folder / file.name) != file.bytes)
                        firstWasWhole = false;
            }
            return ::write(fd, data, size);
        };
        WriteReport firstReport;
        // The thread captures by reference; it is joined below, before any captured value goes out
        // of scope.
        std::thread one([&] { firstReport = ReplaceFiles(s.folder, first, pausing); });
        while (!paused)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Starts while the first set sleeps inside its first write, so it has to wait for the
        // first to end before it writes.
        const WriteReport secondReport = ReplaceFiles(s.folder, second, noting);
        one.join();
        EXPECT_EQ(firstReport.result, TotalSize(first));
        EXPECT_EQ(secondReport.result, TotalSize(second));
        // An empty optional, from a second set that never wrote, also fails this.
        EXPECT_EQ(firstWasWhole, true) << "the second set wrote while the first was under way";
        for (const NamedContent& file : second)
            EXPECT_EQ(ReadBytes(s.folder / file.name), file.bytes) << file.name;
        // ListingOf is recursive, so an extra file or folder anywhere in the folder raises the
        // count above seven.
        EXPECT_EQ(ListingOf(s.folder).size(), kNames.size()) << "a stray file";
    }
}

// ---- Members refused on what was opened ----

// A user other than root and nobody, who owns a link in a folder of nobody's.
constexpr uid_t kStranger = 4242;

struct RefusalCase {
    const char* what;
    // Prepares the site; why the case cannot run here, or "".
    std::function<std::string(Site&)> prepare;
    // The member whose path in the folder the report's destination must name.
    std::string member;
    Refusal refusal;
};

const RefusalCase kRefusals[] = {
    {"a FIFO that is read", [](Site& s) {
         fs::remove(s.folder / "icon.svg");
         ::mkfifo((s.folder / "icon.svg").c_str(), 0644);
         // A non-blocking open for reading succeeds with no writer; the reader kept in held later
         // shows whether any byte arrived.
         s.held.emplace_back(::open((s.folder / "icon.svg").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
         return std::string();
     }, "icon.svg", Refusal::NotAFile},
    {"a link to a device", [](Site& s) {
         fs::remove(s.folder / "favicon.ico");
         // Through the link, the member is a device, not a regular file.
         fs::create_symlink("/dev/null", s.folder / "favicon.ico");
         return std::string();
     }, "favicon.ico", Refusal::NotAFile},
    {"a second hard link of the picture", [](Site& s) {
         fs::remove(s.folder / "icon-mask.png");
         // The picture's node is passed in keep, so its inode under a member's name is refused.
         fs::create_hard_link(s.root / "picture.png", s.folder / "icon-mask.png");
         return std::string();
     }, "icon-mask.png", Refusal::ThePicture},
    {"a link to the picture", [](Site& s) {
         fs::remove(s.folder / "icon-mask.png");
         fs::create_symlink("../picture.png", s.folder / "icon-mask.png");
         return std::string();
     }, "icon-mask.png", Refusal::ThePicture},
    {"a stranger's link to a file elsewhere, in a folder of nobody's", [](Site& s) -> std::string {
         // Chowning needs root. The folder goes to nobody and the link to kStranger, so the link
         // belongs to neither the folder's owner nor this user.
         const passwd* nobody = ::getpwnam("nobody");
         if (::geteuid() != 0 || !nobody)
             return "needs root";
         EXPECT_EQ(::chown(s.folder.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
         fs::remove(s.folder / "icon-512.png");
         fs::create_symlink(s.root / "victim", s.folder / "icon-512.png");
         EXPECT_EQ(::lchown((s.folder / "icon-512.png").c_str(), kStranger, kStranger), 0);
         return "";
     }, "icon-512.png", Refusal::UntrustedLink},
    {"a stranger's dangling link, its target a file to make", [](Site& s) -> std::string {
         if (::geteuid() != 0)
             return "needs root";
         // Without victim the link dangles, so following it would create root/victim.
         fs::remove(s.root / "victim");
         fs::remove(s.folder / "icon-512.png");
         fs::create_symlink(s.root / "victim", s.folder / "icon-512.png");
         EXPECT_EQ(::lchown((s.folder / "icon-512.png").c_str(), kStranger, kStranger), 0);
         return "";
     }, "icon-512.png", Refusal::UntrustedLink},
    {"this user's link to a stranger's link", [](Site& s) -> std::string {
         if (::geteuid() != 0)
             return "needs root";
         // The member is this user's link to "stranger", a link of kStranger's; the refusal is
         // expected for the chain.
         fs::create_symlink(s.root / "victim", s.folder / "stranger");
         EXPECT_EQ(::lchown((s.folder / "stranger").c_str(), kStranger, kStranger), 0);
         fs::remove(s.folder / "icon-192.png");
         fs::create_symlink("stranger", s.folder / "icon-192.png");
         return "";
     }, "icon-192.png", Refusal::UntrustedLink},
};

TEST(ReplaceFiles, AMemberThatIsNoFileThePictureOrAStrangersLinkIsRefusedAndNothingChanges)
{
    for (const RefusalCase& c : kRefusals) {
        SCOPED_TRACE(c.what);
        Site s;
        s.earlierSet();
        // picture.png is the kept node in every case; victim is the file the stranger's links lead
        // to.
        test::WriteText(s.root / "picture.png", "the picture");
        test::WriteText(s.root / "victim", "someone's file");
        const std::string skip = c.prepare(s);
        if (!skip.empty()) {
            std::cout << "[ SKIPPED  ] " << c.what << ": " << skip << "\n";
            continue;
        }
        const Listing before = ListingOf(s.root);
        const std::vector<FileNode> keep = {*NodeOf(s.root / "picture.png")};
        const std::vector<NamedContent> files = SetOf("new");
        // Only keep is set; every other setting of the save stays at its default.
        SetSave how;
        how.keep = keep;
        const WriteReport report = ReplaceFiles(s.folder, files, how);
        EXPECT_EQ(report.result, kCannotCreate);
        EXPECT_EQ(report.refusal, c.refusal);
        // Names the refused member by its path in the folder, not by its target.
        EXPECT_EQ(report.destination, (s.folder / c.member).string());
        EXPECT_EQ(ListingOf(s.root), before);
        // On a FIFO with no writer, read gives 0 or -1; more than 0 means bytes reached the
        // reader.
        for (const UniqueFd& reader : s.held) {
            char byte = 0;
            EXPECT_LE(::read(reader.get(), &byte, 1), 0) << "the FIFO's reader got bytes";
        }
        // The report must turn into an Exception whose text holds the refusal's reason.
        try {
            ThrowIfWriteFailed(report.destination, report);
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            const std::string reason(RefusalReason(c.refusal));
            EXPECT_NE(std::string(e.what()).find(reason), std::string::npos) << e.what();
        }
    }
}

TEST(ReplaceFiles, ALinkOfTheFoldersOwnerOrOfThisUserIsFollowed)
{
    const passwd* nobody = ::getpwnam("nobody");
    if (::geteuid() != 0 || !nobody)
        GTEST_SKIP() << "needs root";
    // Once with the link owned by the folder's owner, once by this user; both must be followed.
    for (const uid_t owner : {nobody->pw_uid, ::geteuid()}) {
        SCOPED_TRACE(owner);
        Site s;
        s.earlierSet();
        ASSERT_EQ(::chown(s.folder.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        test::WriteText(s.root / "elsewhere.png", "elsewhere");
        fs::remove(s.folder / "icon-512.png");
        fs::create_symlink(s.root / "elsewhere.png", s.folder / "icon-512.png");
        // lchown changes the link itself, not elsewhere.png.
        ASSERT_EQ(::lchown((s.folder / "icon-512.png").c_str(), owner, nobody->pw_gid), 0);
        const std::vector<NamedContent> files = SetOf("new");
        const WriteReport report = ReplaceFiles(s.folder, files);
        ASSERT_EQ(report.result, TotalSize(files)) << WriteFailureMessage(report.destination, report);
        // The content went through the link into its target, and the member stays a link.
        EXPECT_EQ(TextOf(s.root / "elsewhere.png"), "new icon-512.png");
        EXPECT_TRUE(fs::is_symlink(s.folder / "icon-512.png"));
    }
}

// ---- Names swapped while the set is saved ----

TEST(ReplaceFiles, AFolderOrAMemberSwappedDuringTheSaveChangesNothingOutsideTheSet)
{
    {
        SCOPED_TRACE("the folder's link pointed elsewhere after the first member is prepared");
        Site s;
        fs::create_directories(s.root / "x");
        fs::create_directories(s.root / "y");
        test::WriteText(s.root / "y" / "index.html", "<html>");
        // root/site is a link to x; y holds index.html, which must not change.
        fs::create_directory_symlink("x", s.root / "site");
        const Listing other = ListingOf(s.root / "y");
        SetSave how;
        // The save reports its steps by name; after the first member is prepared, the link is
        // repointed to y.
        how.calls.reached = [&](std::string_view step) {
            if (step == "prepared apple-touch-icon.png") {
                fs::create_directory_symlink("y", s.root / "site.n");
                // The rename replaces site in one step, so site always exists during the save.
                fs::rename(s.root / "site.n", s.root / "site");
            }
        };
        const std::vector<NamedContent> files = SetOf("new");
        // Every member must still land in x, the folder the save reached first.
        ASSERT_EQ(ReplaceFiles(s.root / "site", files, how).result, TotalSize(files));
        for (const NamedContent& file : files)
            EXPECT_EQ(ReadBytes(s.root / "x" / file.name), file.bytes) << file.name;
        EXPECT_EQ(ListingOf(s.root / "y"), other);
    }
    {
        SCOPED_TRACE("a member made a link to the picture once it is opened");
        Site s;
        s.earlierSet();
        test::WriteText(s.root / "picture.png", "the picture");
        // The picture's node is taken before the swap.
        const std::vector<FileNode> keep = {*NodeOf(s.root / "picture.png")};
        SetSave how;
        how.keep = keep;
        how.calls.reached = [&](std::string_view step) {
            if (step == "prepared apple-touch-icon.png") {
                // Once the first member in kNames order is prepared, icon-mask.png becomes a link
                // to the picture.
                fs::remove(s.folder / "icon-mask.png");
                fs::create_symlink("../picture.png", s.folder / "icon-mask.png");
            }
        };
        const std::vector<NamedContent> files = SetOf("new");
        const WriteReport report = ReplaceFiles(s.folder, files, how);
        EXPECT_EQ(TextOf(s.root / "picture.png"), "the picture");
        // The result is held only to be no lower than kCannotCreate; the picture keeping its text
        // is the check that matters.
        EXPECT_GE(report.result, kCannotCreate);
    }
}

// ---- File systems without exchange or modes ----

TEST(ReplaceFiles, WithoutExchangeOrModesTheSetIsWholeOrAsItWas)
{
    const auto noExchange = [](bool failLast) {
        return [failLast](int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
            // A rename with exactly RENAME_EXCHANGE fails with EINVAL, as on a file system without
            // exchange.
            if (flags == RENAME_EXCHANGE) {
                errno = EINVAL;
                return -1;
            }
            // With failLast, any rename onto manifest.webmanifest, the last member, fails with
            // EIO.
            if (failLast && std::string_view(to) == "manifest.webmanifest") {
                errno = EIO;
                return -1;
            }
            return ::renameat2(fromDir, from, toDir, to, flags);
        };
    };
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "the last rename fails" : "every rename works");
        Site s;
        s.earlierSet();
        const Listing before = ListingOf(s.root);
        SetSave how;
        how.calls.rename = noExchange(fails);
        const std::vector<NamedContent> files = SetOf("new");
        const WriteReport report = ReplaceFiles(s.folder, files, how);
        // A failure at the last rename must leave the earlier members as they were.
        if (fails) {
            EXPECT_EQ(report.result, kWriteFailed);
            EXPECT_EQ(ListingOf(s.root), before) << "the earlier members are lost";
            continue;
        }
        ASSERT_EQ(report.result, TotalSize(files));
        for (const NamedContent& file : files) {
            EXPECT_EQ(ReadBytes(s.folder / file.name), file.bytes);
            // Without exchange, replaced members must still keep the earlier set's 0640.
            EXPECT_EQ(fs::status(s.folder / file.name).permissions(), fs::perms(0640));
        }
        EXPECT_EQ(ListingOf(s.folder).size(), kNames.size()) << "a stray file";
    }
    {
        SCOPED_TRACE("fchmod refused, as FAT through FUSE refuses it");
        Site s;
        s.earlierSet();
        SetSave how;
        // Both chmod and truncate are refused with EPERM.
        how.calls.chmod = [](int, mode_t) {
            errno = EPERM;
            return -1;
        };
        how.calls.truncate = [](int, off_t) {
            errno = EPERM;
            return -1;
        };
        const Listing before = ListingOf(s.root);
        const std::vector<NamedContent> files = SetOf("new");
        const WriteReport report = ReplaceFiles(s.folder, files, how);
        ASSERT_EQ(report.result, TotalSize(files)) << WriteFailureMessage(report.destination, report);
        for (const NamedContent& file : files) {
            EXPECT_EQ(ReadBytes(s.folder / file.name), file.bytes);
            // Each member must have a new inode: the set was written by replacing files, not in
            // place.
            EXPECT_NE(ListingOf(s.folder)[file.name].inode, before.at("icons/" + file.name).inode)
                << file.name << " not replaced by a new file";
        }
    }
}

// ---- Killed at every step ----

// What a name is, without its inode: the set that stands after a kill is
// compared with the earlier one and with a set saved whole.
struct Seen {
    char kind;
    mode_t mode;
    std::string content;
    bool operator==(const Seen&) const = default;
};

// ListingOf without inode, owner, group and link count; a killed save and a whole save give the
// same result with different inodes.
std::map<std::string, Seen> Looks(const fs::path& root)
{
    std::map<std::string, Seen> looks;
    for (const auto& [name, e] : ListingOf(root))
        looks[name] = {e.kind, e.mode, e.content};
    return looks;
}

struct KillCase {
    const char* what;
    std::function<void(Site&)> prepare;
    // Extra hooks for the save, such as a rename without exchange; the test adds reached and write
    // itself.
    std::function<SaveCalls()> calls = [] { return SaveCalls(); };
};

// An earlier set with a file written in place, one reached through a link and
// a dangling link; files beside it.
void MixedEarlierSet(Site& s)
{
    s.earlierSet();
    test::WriteText(s.folder / "index.html", "<html>");
    fs::create_hard_link(s.folder / "icon-mask.png", s.root / "mask-copy.png");
    fs::create_directory(s.root / "assets");
    test::WriteText(s.root / "assets" / "logo.svg", "<svg/>");
    fs::remove(s.folder / "icon.svg");
    fs::create_symlink("../assets/logo.svg", s.folder / "icon.svg");
    fs::remove(s.folder / "icon-512.png");
    // A dangling link to assets/big.png, a file to make, unlike EarlierSetAmongOthers.
    fs::create_symlink("../assets/big.png", s.folder / "icon-512.png");
    // manifest.webmanifest is missing, so the save makes it new.
    fs::remove(s.folder / "manifest.webmanifest");
}

const KillCase kKills[] = {
    {"over an earlier set with every road", MixedEarlierSet},
    {"into an empty folder", [](Site& s) { fs::create_directories(s.folder); }},
    {"where the file system refuses exchange", [](Site& s) { s.earlierSet(); }, [] {
         SaveCalls calls;
         calls.rename = [](int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
             if (flags == RENAME_EXCHANGE) {
                 errno = EINVAL;
                 return -1;
             }
             return ::renameat2(fromDir, from, toDir, to, flags);
         };
         return calls;
     }},
};

TEST(ReplaceFiles, AKillAtAnyStepLeavesTheNextRunOneWholeSetAndNoStrayFile)
{
    // Each write call and each step the save reports is a place to die: the
    // child writes half of what it is given there, then kills itself.
    for (const KillCase& c : kKills) {
        SCOPED_TRACE(c.what);
        // icon-mask.png is padded to 3000 bytes, so half a write is 1500 bytes.
        const std::vector<NamedContent> files = SetOf("new", {{"icon-mask.png", 3000}});
        std::map<std::string, Seen> whole;
        int places = 0;
        {
            Site s;
            c.prepare(s);
            SaveCalls calls = c.calls();
            // In this counting run, each reported step and each write call adds one place.
            calls.reached = [&](std::string_view) { ++places; };
            calls.write = [&](int fd, const void* data, std::size_t size) {
                ++places;
                return ::write(fd, data, size);
            };
            SetSave how;
            how.calls = calls;
            // This whole run gives the tree each kill must match, unless the kill left the earlier
            // tree.
            ASSERT_EQ(ReplaceFiles(s.folder, files, how).result, TotalSize(files));
            whole = Looks(s.root);
        }
        // At least 11 places are required.
        ASSERT_GT(places, 10);
        // At kill k, the child dies at its k-th place, counted the same way as the counting run.
        for (int kill = 1; kill <= places; ++kill) {
            SCOPED_TRACE("killed at place " + std::to_string(kill));
            Site s;
            c.prepare(s);
            const std::map<std::string, Seen> earlier = Looks(s.root);
            // Each kill runs in a fork, so SIGKILL ends only the child.
            const pid_t child = ::fork();
            if (child == 0) {
                int place = 0;
                SaveCalls calls = c.calls();
                calls.reached = [&](std::string_view) {
                    if (++place == kill)
                        ::raise(SIGKILL);
                };
                calls.write = [&](int fd, const void* data, std::size_t size) {
                    if (++place == kill) {
                        // At a write, the child first writes half, rounded up, and dies only if
                        // that succeeded; if it did not, the full write goes on.
                        if (::write(fd, data, (size + 1) / 2) >= 0)
                            ::raise(SIGKILL);
                    }
                    return ::write(fd, data, size);
                };
                SetSave how;
                how.calls = calls;
                // Its report is not used; the child leaves through _exit, skipping gtest's
                // teardown.
                ReplaceFiles(s.folder, files, how);
                ::_exit(0);
            }
            int status = 0;
            // Reaps the child; how it ended is not checked.
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            // The next run in the folder: a set of nothing.
            ASSERT_EQ(ReplaceFiles(s.folder, {}).result, 0);
            // After the next run, a save of the empty set that must report 0, the tree must be the
            // earlier one or the whole one, without regard to inodes.
            const std::map<std::string, Seen> after = Looks(s.root);
            EXPECT_TRUE(after == earlier || after == whole) << "a mixed set, or a stray file";
        }
    }
}

} // namespace
} // namespace bqw
