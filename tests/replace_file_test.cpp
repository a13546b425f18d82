// Where an icon is saved to, and what each kind of destination must end as:
// replaced by rename where that keeps everything the user had (mode, owner,
// ACL, extended attributes), written in place where it would not (links,
// owners, attributes, folders), written straight into devices and FIFOs, links
// followed and kept, a new file made as touch makes one, the picture itself
// refused. A failed write leaves every destination that held something as it was.
#include "TestSupport.h"

#include "base/Exceptions.h"
#include "base/UniqueFd.h"
#include "icons/WriteFailureMessage.h"
#include "render/IconRequest.h"

#include <gtest/gtest.h>

#include <acl/libacl.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <pwd.h>
#include <set>
#include <sys/acl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace bqw {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;
using test::TempDir;
using Bytes = std::vector<std::uint8_t>;

const Bytes kEarlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r', ' ', 'f', 'i', 'l', 'e'};

bool IsRoot()
{
    return ::geteuid() == 0;
}

Icon TestIcon(std::uint32_t seed = 5)
{
    Icon icon;
    icon.color = test::TestPicture(16, 16, seed);
    icon.mask = Bitmap(16, 16, Bitmap::Format::Mono);
    return icon;
}

Bytes IconBytes(std::uint32_t seed = 5)
{
    TempDir dir;
    const Icon icon = TestIcon(seed);
    EXPECT_EQ(test::WriteOneIcon((dir / "reference.ico").string(), icon, 3).result, 894);
    return ReadBytes(dir / "reference.ico");
}

// Fails the image bits' write (the fourth call) with ENOSPC.
WriteCall FullDisk()
{
    return [calls = 0](int fd, const void* data, std::size_t size) mutable -> ssize_t {
        if (++calls == 4) {
            errno = ENOSPC;
            return -1;
        }
        return ::write(fd, data, size);
    };
}

struct Nobody {
    uid_t uid;
    gid_t gid;
};

Nobody TheNobodyUser()
{
    const passwd* user = ::getpwnam("nobody");
    const group* group = ::getgrnam("nogroup");
    return {user ? user->pw_uid : 65534, group ? group->gr_gid : 65534};
}

// Writes the test icon to destination; as user nobody, in a child process,
// when asNobody is set and this runs as root. Scratch files go to scratchRoot.
WriteReport Save(const fs::path& destination, bool asNobody, const fs::path& scratchRoot, const WriteCall& write = {},
                 std::uint32_t seed = 5)
{
    const test::ScratchRootIs root(scratchRoot);
    const Icon icon = TestIcon(seed);
    if (!asNobody || !IsRoot())
        return test::WriteOneIcon(destination.string(), icon, 3, write);
    int report[2];
    if (::pipe(report) != 0)
        return {-100, errno};
    const pid_t child = ::fork();
    if (child == 0) {
        const Nobody nobody = TheNobodyUser();
        if (::setgroups(0, nullptr) != 0 || ::setgid(nobody.gid) != 0 || ::setuid(nobody.uid) != 0)
            ::_exit(1);
        const WriteReport r = test::WriteOneIcon(destination.string(), icon, 3, write);
        const int numbers[2] = {r.result, r.systemError};
        ::_exit(::write(report[1], numbers, sizeof numbers) == sizeof numbers ? 0 : 1);
    }
    ::close(report[1]);
    int numbers[2] = {-100, 0};
    const bool read = ::read(report[0], numbers, sizeof numbers) == sizeof numbers;
    ::close(report[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!read)
        return {-100, 0};
    return {numbers[0], numbers[1]};
}

// What a destination must end as.
enum class Road {
    Rename,   // a new file in the old one's place, with its mode, owner and group
    InPlace,  // the same file (inode), every link seeing the new icon
    Straight, // the node as it was, the icon written into it
    Refused,  // nothing written, the node as it was
};

struct Made {
    fs::path destination; // the name the icon is saved under
    fs::path file;        // the regular file that must hold the icon, if any
    fs::path alsoLinked;  // a second name of the file that must see the same content
    std::function<void()> undo = [] {};
};

struct DestinationCase {
    const char* what;
    bool needsRoot;
    bool asNobody;
    std::function<Made(const fs::path& dir)> make;
    Road road;
    int error = 0; // for Refused
};

struct FileState {
    bool exists = false;
    ino_t inode = 0;
    mode_t mode = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    Bytes content;
};

FileState StateOf(const fs::path& path)
{
    FileState state;
    struct stat st{};
    if (path.empty() || ::lstat(path.c_str(), &st) != 0)
        return state;
    state = {true, st.st_ino, st.st_mode, st.st_uid, st.st_gid, {}};
    if (S_ISREG(st.st_mode))
        state.content = ReadBytes(path);
    return state;
}

// Every name under root, links shown with their targets.
std::set<std::string> Names(const fs::path& root)
{
    std::set<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        std::string name = e.path().lexically_relative(root).string();
        if (e.is_symlink())
            name += " -> " + fs::read_symlink(e.path()).string();
        names.insert(name);
    }
    return names;
}

Made Earlier(const fs::path& path, fs::perms mode = fs::perms(0640))
{
    test::WriteBytes(path, kEarlier);
    fs::permissions(path, mode);
    return {path, path, {}};
}

// /dev/null must survive a fault of the writer, whatever the test finds.
void RestoreDevNull()
{
    struct stat st{};
    if (::lstat("/dev/null", &st) == 0 && S_ISCHR(st.st_mode))
        return;
    ::unlink("/dev/null");
    ::mknod("/dev/null", S_IFCHR | 0666, ::makedev(1, 3));
    ::chmod("/dev/null", 0666);
}

const DestinationCase kDestinations[] = {
    {"a regular file", false, false, [](const fs::path& d) { return Earlier(d / "fav.ico"); }, Road::Rename},
    {"a file with a second hard link", false, false, [](const fs::path& d) {
         Made m = Earlier(d / "fav.ico");
         fs::create_hard_link(m.file, d / "other.ico");
         m.alsoLinked = d / "other.ico";
         return m;
     }, Road::InPlace},
    {"a file owned by nobody:nogroup, mode 640", true, false, [](const fs::path& d) {
         Made m = Earlier(d / "fav.ico");
         const Nobody nobody = TheNobodyUser();
         if (::chown(m.file.c_str(), nobody.uid, nobody.gid) != 0)
             throw std::runtime_error("chown failed");
         return m;
     }, Road::Rename},
    {"a writable file in a folder that cannot be written", false, true, [](const fs::path& d) {
         fs::create_directory(d / "locked");
         Made m = Earlier(d / "locked" / "fav.ico", fs::perms(0666));
         fs::permissions(d / "locked", fs::perms(0555));
         return m;
     }, Road::InPlace},
    {"a writable file whose owner the writer cannot keep", true, true, [](const fs::path& d) {
         fs::create_directory(d / "open");
         fs::permissions(d / "open", fs::perms(0777));
         return Earlier(d / "open" / "fav.ico", fs::perms(0666));
     }, Road::InPlace},
    {"a symbolic link to a file", false, false, [](const fs::path& d) {
         fs::create_directory(d / "sub");
         Made m = Earlier(d / "sub" / "fav.ico");
         fs::create_symlink("sub/fav.ico", d / "link.ico");
         m.destination = d / "link.ico";
         return m;
     }, Road::Rename},
    {"a dangling symbolic link", false, false, [](const fs::path& d) {
         fs::create_symlink("nothere.ico", d / "dang.ico");
         return Made{d / "dang.ico", d / "nothere.ico", {}};
     }, Road::Rename},
    {"two dangling links in a chain into another folder", false, false, [](const fs::path& d) {
         fs::create_directory(d / "sub");
         fs::create_symlink("second.ico", d / "first.ico");
         fs::create_symlink("sub/nothere.ico", d / "second.ico");
         return Made{d / "first.ico", d / "sub" / "nothere.ico", {}};
     }, Road::Rename},
    {"a FIFO that is read", false, false, [](const fs::path& d) {
         ::mkfifo((d / "fifo.ico").c_str(), 0600);
         return Made{d / "fifo.ico", {}, {}};
     }, Road::Straight},
    {"a FIFO that nobody reads", false, false, [](const fs::path& d) {
         ::mkfifo((d / "fifo.ico").c_str(), 0600);
         return Made{d / "fifo.ico", {}, {}};
     }, Road::Refused, ENXIO},
    {"/dev/null", false, false, [](const fs::path&) { return Made{"/dev/null", {}, {}, RestoreDevNull}; },
     Road::Straight},
    {"a file mounted over the destination", true, false, [](const fs::path& d) {
         Made m = Earlier(d / "fav.ico");
         test::WriteBytes(d / "mounted.ico", kEarlier);
         if (::mount((d / "mounted.ico").c_str(), m.file.c_str(), nullptr, MS_BIND, nullptr) != 0)
             return Made{};
         m.undo = [file = m.file] { ::umount2(file.c_str(), MNT_DETACH); };
         return m;
     }, Road::InPlace},
};

void ExpectEnding(const DestinationCase& c, const Made& m, const FileState& before, const FileState& after)
{
    SCOPED_TRACE(c.what);
    switch (c.road) {
    case Road::Rename:
        EXPECT_TRUE(after.exists);
        if (before.exists) {
            EXPECT_NE(after.inode, before.inode) << "not replaced by rename";
            EXPECT_EQ(after.mode, before.mode);
            EXPECT_EQ(after.uid, before.uid);
            EXPECT_EQ(after.gid, before.gid);
        }
        break;
    case Road::InPlace:
        EXPECT_EQ(after.inode, before.inode) << "not written in place";
        EXPECT_EQ(after.mode, before.mode);
        EXPECT_EQ(after.uid, before.uid);
        EXPECT_EQ(after.gid, before.gid);
        break;
    case Road::Straight:
    case Road::Refused: {
        struct stat st{};
        ASSERT_EQ(::lstat(m.destination.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & S_IFMT, before.mode & S_IFMT) << "the node was replaced";
        break;
    }
    }
}

TEST(Destinations, EachEndsAsItMustAndAFailedWriteKeepsWhatWasThere)
{
    const Bytes icon = IconBytes();
    for (const DestinationCase& c : kDestinations) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && !IsRoot()) {
            std::cout << "[ SKIPPED  ] " << c.what << ": needs root\n";
            continue;
        }
        for (const bool failing : {false, true}) {
            TempDir dir;
            TempDir scratch;
            // Open to user nobody, who writes some of the rows.
            fs::permissions(dir.path(), fs::perms(0755));
            fs::permissions(scratch.path(), fs::perms(01777));
            const Made m = c.make(dir.path());
            if (m.destination.empty()) {
                std::cout << "[ SKIPPED  ] " << c.what << ": not permitted here\n";
                break;
            }
            const FileState before = StateOf(m.file.empty() ? m.destination : m.file);
            const std::set<std::string> names = Names(dir.path());
            UniqueFd reader;
            if (c.road == Road::Straight && m.destination != "/dev/null")
                reader = UniqueFd(::open(m.destination.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));

            const auto start = std::chrono::steady_clock::now();
            const WriteReport report = Save(m.destination, c.asNobody, scratch.path(), failing ? FullDisk() : WriteCall{});
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
            const FileState after = StateOf(m.file.empty() ? m.destination : m.file);
            const Bytes linked = m.alsoLinked.empty() ? Bytes() : ReadBytes(m.alsoLinked);
            m.undo();

            if (c.road == Road::Refused) {
                EXPECT_EQ(report.result, -6);
                EXPECT_EQ(report.systemError, c.error) << SystemErrorText(report.systemError);
            } else if (failing) {
                EXPECT_EQ(report.result, -7);
                EXPECT_EQ(report.systemError, ENOSPC) << SystemErrorText(report.systemError);
            } else {
                EXPECT_EQ(report.result, 894) << WriteFailureMessage(m.destination.string(), report);
            }
            EXPECT_TRUE(fs::is_empty(scratch.path())) << "the scratch root keeps something";

            if (failing || c.road == Road::Refused) {
                // As it was: the same node, the same bytes, nothing new beside it.
                EXPECT_EQ(after.exists, before.exists);
                EXPECT_EQ(after.inode, before.inode);
                EXPECT_EQ(after.content, before.content);
                EXPECT_EQ(Names(dir.path()), names);
                continue;
            }
            ExpectEnding(c, m, before, after);
            if (!m.file.empty()) {
                EXPECT_EQ(after.content, icon);
                EXPECT_TRUE(fs::is_symlink(m.destination) || m.destination == m.file) << "the link was replaced";
            }
            if (!m.alsoLinked.empty()) {
                EXPECT_EQ(linked, icon) << "the other link keeps the old content";
            }
            if (reader) {
                Bytes received(2048);
                const ssize_t n = ::read(reader.get(), received.data(), received.size());
                received.resize(n > 0 ? std::size_t(n) : 0);
                EXPECT_EQ(received, icon);
            }
            // Nothing but the destination's own file came or went.
            std::set<std::string> expected = names;
            if (!before.exists && !m.file.empty())
                expected.insert(m.file.lexically_relative(dir.path()).string());
            EXPECT_EQ(Names(dir.path()), expected);
        }
    }
}

TEST(Destinations, AFileWrittenInPlaceNeedsTheScratchRootForItsEarlierContent)
{
    // A scratch root that passes for usable and cannot take a file: a tmpfs
    // without a free inode. (A missing one is passed over for /tmp.)
    const test::Tmpfs full("nr_inodes=1,size=64k");
    if (!full.mounted())
        GTEST_SKIP() << "mounting a tmpfs needs root";
    TempDir dir;
    Made m = Earlier(dir / "fav.ico");
    fs::create_hard_link(m.file, dir / "other.ico");
    const WriteReport report = Save(m.destination, false, full.path());
    EXPECT_EQ(report.result, -6);
    EXPECT_EQ(report.systemError, ENOSPC);
    // The icon being saved first, then the scratch root.
    EXPECT_EQ(WriteFailureMessage(m.destination.string(), report),
              "Cannot write the icon to \"" + m.destination.string() + "\" without scratch space. Cannot create file \"" +
                  full.path().string() + "\". " + SystemErrorText(ENOSPC));
    EXPECT_EQ(ReadBytes(m.file), kEarlier);

    // A file renamed into place needs no scratch space.
    EXPECT_EQ(Save(dir / "new.ico", false, full.path()).result, 894);
}

TEST(Destinations, TwoWritersInPlaceTakeTurns)
{
    TempDir dir;
    TempDir scratch;
    const Made m = Earlier(dir / "fav.ico");
    fs::create_hard_link(m.file, dir / "other.ico");
    // The first writer pauses after the icon's header while the second one
    // writes a different icon of the same size; taking turns, the second one's
    // icon is what stays, whole, not its header with the first one's pixels.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t first = ::fork();
    if (first == 0) {
        int calls = 0;
        const WriteCall pausing = [&](int fd, const void* data, std::size_t size) {
            if (++calls == 4) {
                [[maybe_unused]] const ssize_t n = ::write(ready[1], "x", 1);
                ::usleep(300000);
            }
            return ::write(fd, data, size);
        };
        ::_exit(Save(m.destination, false, scratch.path(), pausing, 1).result == 894 ? 0 : 1);
    }
    char x = 0;
    ASSERT_EQ(::read(ready[0], &x, 1), 1);
    EXPECT_EQ(Save(m.destination, false, scratch.path(), {}, 2).result, 894);
    int status = 0;
    ::waitpid(first, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(ReadBytes(m.file), IconBytes(2));
    ::close(ready[0]);
    ::close(ready[1]);
}

// A file's ACL as getfacl shows it ("user::rw-\nuser:65534:rw-\n..."), or
// "none" where it has only its mode, and the type is a default ACL of a folder.
std::string AclOf(const fs::path& path, acl_type_t type = ACL_TYPE_ACCESS)
{
    acl_t acl = ::acl_get_file(path.c_str(), type);
    if (!acl)
        return "unreadable";
    std::string text = "none";
    if (type == ACL_TYPE_DEFAULT ? ::acl_entries(acl) > 0 : ::acl_equiv_mode(acl, nullptr) != 0) {
        char* shown = ::acl_to_any_text(acl, nullptr, '\n', TEXT_NUMERIC_IDS);
        text = shown ? shown : "unprintable";
        ::acl_free(shown);
    }
    ::acl_free(acl);
    return text;
}

bool SetAcl(const fs::path& path, const char* text, acl_type_t type = ACL_TYPE_ACCESS)
{
    acl_t acl = ::acl_from_text(text);
    const bool set = acl && ::acl_set_file(path.c_str(), type, acl) == 0;
    ::acl_free(acl);
    return set;
}

std::string AttributeOf(const fs::path& path, const char* name)
{
    char value[256];
    const ssize_t n = ::getxattr(path.c_str(), name, value, sizeof value);
    return n < 0 ? "missing" : std::string(value, std::size_t(n));
}

// ACLs and extended attributes on each road: they stay with the file as its
// mode does; a new file gets what the folder gives a file that touch makes.
TEST(Destinations, AFileKeepsItsAclAndExtendedAttributesOnEveryRoad)
{
    const char* kNamed = "u::rw-,u:nobody:rw-,g::r--,m::rw-,o::r--";
    const char* kFolderDefault = "u::rwx,u:nobody:r-x,g::r-x,m::r-x,o::---";
    struct Case {
        const char* what;
        bool asNobody;      // saved by nobody, who owns the file (needs root)
        bool hardLinked;
        const char* folderDefault; // the folder's default ACL, or none
        const char* acl;           // the file's, or none
        const char* security;      // a security. attribute that only root may set
        Road road;
    };
    const Case cases[] = {
        {"replaced by rename", false, false, nullptr, kNamed, nullptr, Road::Rename},
        {"replaced by rename in a folder with another default ACL", false, false, kFolderDefault, kNamed, nullptr,
         Road::Rename},
        {"a plain file replaced in a folder with a default ACL", false, false, kFolderDefault, nullptr, nullptr,
         Road::Rename},
        {"written in place for its second link", false, true, nullptr, kNamed, nullptr, Road::InPlace},
        {"written in place for an attribute its owner cannot set", true, false, nullptr, kNamed, "security.bqwtest",
         Road::InPlace},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.asNobody && !IsRoot()) {
            std::cout << "[ SKIPPED  ] " << c.what << ": needs root\n";
            continue;
        }
        TempDir dir;
        TempDir scratch;
        fs::permissions(dir.path(), fs::perms(0777));
        fs::permissions(scratch.path(), fs::perms(01777));
        const fs::path file = dir / "fav.ico";
        Earlier(file, fs::perms(0644));
        if (c.hardLinked)
            fs::create_hard_link(file, dir / "other.ico");
        if (c.asNobody) {
            const Nobody nobody = TheNobodyUser();
            ASSERT_EQ(::chown(file.c_str(), nobody.uid, nobody.gid), 0);
        }
        if (c.acl && !SetAcl(file, c.acl))
            GTEST_SKIP() << "the temporary folder takes no ACLs: " << SystemErrorText(errno);
        ASSERT_EQ(::setxattr(file.c_str(), "user.origin", "drawn by hand", 13, 0), 0) << SystemErrorText(errno);
        if (c.security && ::setxattr(file.c_str(), c.security, "kept", 4, 0) != 0) {
            std::cout << "[ SKIPPED  ] " << c.what << ": " << SystemErrorText(errno) << "\n";
            continue;
        }
        if (c.folderDefault) {
            ASSERT_TRUE(SetAcl(dir.path(), c.folderDefault, ACL_TYPE_DEFAULT));
        }
        const FileState before = StateOf(file);
        const std::string acl = AclOf(file);

        ASSERT_EQ(Save(file, c.asNobody, scratch.path()).result, 894);
        const FileState after = StateOf(file);
        EXPECT_EQ(after.content, IconBytes());
        EXPECT_EQ(after.inode != before.inode, c.road == Road::Rename) << "the road was not the case's";
        EXPECT_EQ(after.mode, before.mode);
        EXPECT_EQ(AclOf(file), acl);
        EXPECT_EQ(AttributeOf(file, "user.origin"), "drawn by hand");
        if (c.security) {
            EXPECT_EQ(AttributeOf(file, c.security), "kept");
        }
        EXPECT_EQ(Names(dir.path()).size(), c.hardLinked ? 2u : 1u) << "a temporary file stays";
    }
}

TEST(Destinations, ANewFileIsMadeAsTouchMakesOne)
{
    // The umask where the folder has no default ACL; the default ACL, and
    // not the umask, where it has one.
    struct Case {
        const char* what;
        mode_t umask;
        const char* folderDefault;
    };
    const Case cases[] = {
        {"umask 022", 022, nullptr},
        {"umask 027", 027, nullptr},
        {"a default ACL under umask 077", 077, "u::rwx,u:nobody:rw-,g::r-x,m::rwx,o::r--"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        TempDir scratch;
        if (c.folderDefault && !SetAcl(dir.path(), c.folderDefault, ACL_TYPE_DEFAULT))
            GTEST_SKIP() << "the temporary folder takes no ACLs: " << SystemErrorText(errno);
        const mode_t old = ::umask(c.umask);
        const UniqueFd touched(::open((dir / "touched").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0666));
        const WriteReport report = Save(dir / "new.ico", false, scratch.path());
        ::umask(old);
        ASSERT_TRUE(touched);
        ASSERT_EQ(report.result, 894);
        EXPECT_EQ(StateOf(dir / "new.ico").mode, StateOf(dir / "touched").mode);
        EXPECT_EQ(AclOf(dir / "new.ico"), AclOf(dir / "touched"));
        if (c.folderDefault) {
            EXPECT_NE(AclOf(dir / "new.ico"), "none");
        }
    }
}

TEST(Destinations, ThePictureItselfIsRefusedThroughAnyName)
{
    struct Case {
        const char* what;
        const char* picture;
        std::function<fs::path(const fs::path& picture)> icon;
    };
    const Case cases[] = {
        {"the same name", "p.jpg", [](const fs::path& p) { return p; }},
        {"the same name, a bitmap", "p.bmp", [](const fs::path& p) { return p; }},
        {"a symbolic link to it", "p.jpg", [](const fs::path& p) {
             fs::create_symlink(p.filename(), p.parent_path() / "link.ico");
             return p.parent_path() / "link.ico";
         }},
        {"a hard link to it", "p.bmp", [](const fs::path& p) {
             fs::create_hard_link(p, p.parent_path() / "hard.ico");
             return p.parent_path() / "hard.ico";
         }},
        {"another way to the same folder", "p.jpg", [](const fs::path& p) {
             return p.parent_path() / "." / ".." / p.parent_path().filename() / p.filename();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path picture = dir / c.picture;
        fs::copy_file(test::CorpusFile(c.picture == std::string("p.jpg") ? "jpeg/testorig.jpg" : "bmp/g/rgb24.bmp"),
                      picture);
        const Bytes original = ReadBytes(picture);
        const fs::path icon = c.icon(picture);
        ScratchFolder scratch;
        try {
            RunIconRequest(picture, icon, {}, scratch);
            ADD_FAILURE() << "written over the picture";
        } catch (const EInvalidOperation& e) {
            EXPECT_EQ(std::string(e.what()),
                      "Cannot write the icon to \"" + icon.string() + "\": it is the picture itself");
        }
        EXPECT_EQ(ReadBytes(picture), original);
    }
}

} // namespace
} // namespace bqw
