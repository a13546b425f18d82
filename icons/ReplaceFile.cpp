#include "icons/ReplaceFile.h"

#include "graphics/Interrupts.h"
#include "graphics/ScratchRoot.h"
#include "graphics/UniqueFd.h"

#include <acl/libacl.h>
#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string_view>
#include <sys/acl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <thread>
#include <type_traits>
#include <unistd.h>
#include <vector>

namespace bqw {
namespace {

// Writes go in chunks of at most this size, with a look for an interrupt
// before each.
constexpr std::size_t kChunk = std::size_t(1) << 20;
// Links followed before a dangling chain counts as a loop, as the kernel's limit.
constexpr int kMaxLinks = 40;
// How often a save that waits for another one looks at the lock again.
constexpr auto kLockPoll = std::chrono::milliseconds(20);
// Times a save starts over when the name it locked has moved to another file
// meanwhile (another save renamed its new file into place).
constexpr int kMaxAttempts = 16;
// Names tried for the temporary file before giving up.
constexpr int kMaxNames = 100;

using Clock = std::chrono::steady_clock;

// Writes every piece, going on after short writes; 0, or the errno of the
// failure (EIO for a write of nothing, EINTR for a caught interrupt).
int WriteAll(const WriteCall& write, int fd, FilePieces pieces, std::int64_t& written)
{
    for (const std::span<const std::uint8_t> piece : pieces) {
        std::size_t done = 0;
        while (done < piece.size()) {
            if (CaughtInterrupt())
                return EINTR;
            const ssize_t n = write(fd, piece.data() + done, std::min(piece.size() - done, kChunk));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return n == 0 ? EIO : errno;
            done += std::size_t(n);
            written += n;
        }
    }
    return 0;
}

// Data reaches the disk; devices and FIFOs, which hold none, say EINVAL.
int Sync(int fd)
{
    return ::fsync(fd) != 0 && errno != EINVAL && errno != EROFS ? errno : 0;
}

// Writes the pieces into the file, syncs and closes it: the first errno of
// the three, or 0.
int WriteSyncAndClose(const WriteCall& write, UniqueFd& fd, FilePieces pieces, std::int64_t& written)
{
    int error = WriteAll(write, fd.get(), pieces, written);
    // A full disk may show only when the data reaches it.
    if (!error)
        error = Sync(fd.get());
    if (fd.close() != 0 && !error)
        error = errno;
    return error;
}

// A rename is durable only once the folder that holds it is synced. The new
// file is in place by then, so a failure here is not the write's.
void SyncFolder(const std::filesystem::path& folder)
{
    const UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd)
        ::fsync(fd.get());
}

// Copies size bytes from offset 0 of one file to offset 0 of another; 0 or errno.
int CopyContent(int from, int to, off_t size)
{
    std::array<std::uint8_t, 65536> buffer{};
    for (off_t at = 0; at < size;) {
        const ssize_t n = ::pread(from, buffer.data(), std::min(buffer.size(), std::size_t(size - at)), at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n == 0 ? EIO : errno;
        for (ssize_t done = 0; done < n;) {
            const ssize_t m = ::pwrite(to, buffer.data() + done, std::size_t(n - done), at + done);
            if (m < 0 && errno == EINTR)
                continue;
            if (m <= 0)
                return m == 0 ? EIO : errno;
            done += m;
        }
        at += n;
    }
    return 0;
}

// A file in the scratch root without a name: nothing else can open it, and it
// goes when it is closed, also when the program is killed.
UniqueFd UnnamedScratchFile(const std::filesystem::path& root)
{
    UniqueFd fd(::open(root.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (fd || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
        return fd;
    // A file system without unnamed files: a named one, unlinked at once.
    std::string pattern = (root / "brightquillwerk-XXXXXX").string();
    fd = UniqueFd(::mkostemp(pattern.data(), O_CLOEXEC));
    if (fd)
        ::unlink(pattern.c_str());
    return fd;
}

// The hidden temporary file's name beside the destination without its last
// six characters, ".NAME.", with NAME cut short where the whole would pass the
// folder's limit on name length: a destination whose own name is near the
// limit is still writable.
std::string TemporaryPrefix(const std::filesystem::path& folder, const std::string& name)
{
    constexpr long kDecoration = 8; // the leading "." and ".XXXXXX"
    long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    if (limit <= 0)
        limit = NAME_MAX;
    std::size_t keep = std::min(name.size(), std::size_t(std::max(limit - kDecoration, 0L)));
    // Not inside a UTF-8 character.
    while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
        --keep;
    std::string prefix = ".";
    prefix.append(name, 0, keep);
    prefix += '.';
    return prefix;
}

// Makes the temporary file beside the destination with the given mode, which
// open() filters through the umask or the folder's default ACL as it does for
// any new file; path gets its name. mkstemp would not do: it makes every file 0600.
UniqueFd CreateTemporary(const std::filesystem::path& folder, const std::string& name, mode_t mode, std::string& path)
{
    static constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const std::string prefix = (folder / TemporaryPrefix(folder, name)).string();
    std::random_device device;
    std::uniform_int_distribution<std::size_t> pick(0, kLetters.size() - 1);
    for (int attempt = 0; attempt < kMaxNames; ++attempt) {
        path = prefix;
        for (int i = 0; i < 6; ++i)
            path += kLetters[pick(device)];
        UniqueFd fd(::open(path.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC | O_NOCTTY, mode));
        if (fd || errno != EEXIST)
            return fd;
    }
    return UniqueFd();
}

// The temporary file, removed unless it was renamed into place.
class TemporaryFile {
public:
    explicit TemporaryFile(std::string path) : path_(std::move(path)) {}
    ~TemporaryFile()
    {
        if (!path_.empty())
            ::unlink(path_.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    void keep() { path_.clear(); }

private:
    std::string path_;
};

// Where a chain of symbolic links ends, for a path that names no file.
std::filesystem::path EndOfLinks(std::filesystem::path path)
{
    for (int hop = 0; hop < kMaxLinks; ++hop) {
        struct stat st{};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            break;
        std::error_code ec;
        const std::filesystem::path target = std::filesystem::read_symlink(path, ec);
        if (ec)
            break;
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return path;
}

// The regular file at the destination, open and locked, and what the roads
// decide from, read once the lock was held.
struct LockedFile {
    UniqueFd fd;
    struct stat st{};
    bool readable = false;   // opened for reading too: its content can be kept aside
    bool stillNamed = false; // the name still leads to it
};

// Takes a file's lock for a save, waiting while another holds it: at most
// the wait's limit in all, however often the save starts over.
class LockWaiter {
public:
    explicit LockWaiter(const LockWait& wait) : wait_(wait), start_(Clock::now()) {}

    // Nothing once the lock is held (or the file system has none), else the failure.
    std::optional<WriteReport> lock(int fd)
    {
        for (;;) {
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
                return std::nullopt;
            // Where the file system has no locks, saves go on without.
            if (errno != EWOULDBLOCK && errno != EINTR)
                return std::nullopt;
            if (CaughtInterrupt())
                return WriteReport{kWriteFailed, EINTR};
            const Clock::duration waited = Clock::now() - start_;
            if (waited >= wait_.limit)
                return WriteReport{kLockTimedOut, 0};
            if (!told_ && waited >= kLockNotice) {
                told_ = true;
                if (wait_.waiting)
                    wait_.waiting();
            }
            // Short, so that a caught signal ends the wait at once.
            std::this_thread::sleep_for(kLockPoll);
        }
    }

private:
    const LockWait& wait_;
    Clock::time_point start_;
    bool told_ = false;
};

// Opens the regular file at path for writing, and for reading where that is
// allowed, and takes its lock.
std::optional<WriteReport> OpenLocked(const std::filesystem::path& path, LockWaiter& waiter, LockedFile& file)
{
    file.readable = true;
    file.fd = UniqueFd(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY));
    if (!file.fd && errno == EACCES) {
        // A file that may be written but not read can still be replaced.
        file.readable = false;
        file.fd = UniqueFd(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
    }
    if (!file.fd)
        return WriteReport{kCannotCreate, errno};
    if (std::optional<WriteReport> failed = waiter.lock(file.fd.get()))
        return failed;
    struct stat named{};
    if (::fstat(file.fd.get(), &file.st) != 0)
        return WriteReport{kCannotCreate, errno};
    file.stillNamed = S_ISREG(file.st.st_mode) && ::stat(path.c_str(), &named) == 0 &&
                      named.st_dev == file.st.st_dev && named.st_ino == file.st.st_ino;
    return std::nullopt;
}

// An extended attribute's value, or a list of names (name nullptr); nothing,
// with errno, when it cannot be read.
std::optional<std::vector<char>> ReadAttribute(int fd, const char* name)
{
    for (;;) {
        const ssize_t size = name ? ::fgetxattr(fd, name, nullptr, 0) : ::flistxattr(fd, nullptr, 0);
        if (size < 0)
            return std::nullopt;
        std::vector<char> value(static_cast<std::size_t>(size));
        const ssize_t got = name ? ::fgetxattr(fd, name, value.data(), value.size())
                                 : ::flistxattr(fd, value.data(), value.size());
        if (got >= 0) {
            value.resize(std::size_t(got));
            return value;
        }
        // It grew in between: ask again.
        if (errno != ERANGE)
            return std::nullopt;
    }
}

// Gives the new file the earlier one's access ACL, a plain one too: that
// removes what a folder's default ACL gave the new file. False when the new
// file cannot take an ACL that says more than the mode.
bool CopyAcl(int from, int to)
{
    struct AclFree {
        void operator()(void* acl) const { ::acl_free(acl); }
    };
    const std::unique_ptr<std::remove_pointer_t<acl_t>, AclFree> acl(::acl_get_fd(from));
    if (!acl)
        return errno == ENOTSUP; // no ACLs here: the mode is all there is
    if (::acl_set_fd(to, acl.get()) == 0)
        return true;
    return errno == ENOTSUP && ::acl_equiv_mode(acl.get(), nullptr) == 0;
}

// Gives the new file every extended attribute of the earlier one that it does
// not hold already (the ACL is CopyAcl's). False when one cannot be set.
bool CopyAttributes(int from, int to)
{
    const std::optional<std::vector<char>> names = ReadAttribute(from, nullptr);
    if (!names)
        return errno == ENOTSUP; // a file system without extended attributes
    for (std::size_t at = 0; at < names->size();) {
        const std::string name(names->data() + at);
        at += name.size() + 1;
        if (name == "system.posix_acl_access")
            continue;
        const std::optional<std::vector<char>> value = ReadAttribute(from, name.c_str());
        if (!value) {
            if (errno == ENODATA) // gone since it was listed
                continue;
            return false;
        }
        // The SELinux label the new file got is often the same already.
        if (ReadAttribute(to, name.c_str()) == value)
            continue;
        if (::fsetxattr(to, name.c_str(), value->data(), value->size(), 0) != 0 &&
            !(name == "security.selinux" && errno == ENOTSUP))
            return false;
    }
    return true;
}

// Gives the new file what the earlier one had besides its content: owner and
// group, mode, ACL, extended attributes. False when any cannot be kept.
bool TakeOver(const LockedFile& earlier, int to)
{
    struct stat made{};
    const bool sameOwner =
        ::fstat(to, &made) == 0 && made.st_uid == earlier.st.st_uid && made.st_gid == earlier.st.st_gid;
    if (!sameOwner && ::fchown(to, earlier.st.st_uid, earlier.st.st_gid) != 0)
        return false;
    // After fchown, which may clear the set-ID bits.
    if (::fchmod(to, earlier.st.st_mode & 07777) != 0)
        return false;
    return CopyAcl(earlier.fd.get(), to) && CopyAttributes(earlier.fd.get(), to);
}

// Replaces destination (no link) by rename. earlier is the locked file there,
// or nothing for a new file. Nothing is returned, and nothing is left, where a
// rename would lose something of the earlier file's: it is then written in place.
std::optional<WriteReport> ReplaceByRename(const std::filesystem::path& destination, const LockedFile* earlier,
                                           FilePieces pieces, const WriteCall& write)
{
    const std::filesystem::path folder = destination.has_parent_path() ? destination.parent_path() : ".";
    std::string name;
    // A new file is made as any other; one that replaces a file is private to
    // this user until it has that file's mode, so that nobody can open it before.
    UniqueFd fd = CreateTemporary(folder, destination.filename().string(), earlier ? 0600 : 0666, name);
    if (!fd) {
        if (earlier)
            return std::nullopt;
        return WriteReport{kCannotCreate, errno};
    }
    TemporaryFile temporary(name);
    if (earlier && !TakeOver(*earlier, fd.get()))
        return std::nullopt;

    std::int64_t written = 0;
    int error = WriteSyncAndClose(write, fd, pieces, written);
    // The last moment at which an interrupt can still undo the save.
    if (!error && CaughtInterrupt())
        error = EINTR;
    if (!error && ::rename(name.c_str(), destination.c_str()) != 0) {
        // A file mounted over the destination cannot be renamed over.
        if (earlier && (errno == EBUSY || errno == EXDEV))
            return std::nullopt;
        error = errno;
    }
    if (error)
        return WriteReport{kWriteFailed, error};
    temporary.keep();
    SyncFolder(folder);
    return WriteReport{std::int32_t(written), 0};
}

// Writes over the locked regular file, its earlier content kept aside in the
// scratch root and put back when a write fails.
WriteReport WriteInPlace(const LockedFile& file, FilePieces pieces, const WriteCall& write)
{
    if (!file.readable)
        return {kCannotCreate, EACCES};
    const int fd = file.fd.get();
    // The size as the lock found it: another save may have changed it while
    // this one waited.
    const off_t earlierSize = file.st.st_size;
    UniqueFd backup;
    if (earlierSize > 0) {
        const std::filesystem::path root = ScratchRoot();
        backup = UnnamedScratchFile(root);
        const int error = backup ? CopyContent(fd, backup.get(), earlierSize) : errno;
        if (error)
            return {kCannotCreate, error, root.string()};
    }

    // Written from the start without truncating first: the earlier content's
    // blocks stay allocated, so that putting it back needs no new room.
    std::int64_t written = 0;
    int error = WriteAll(write, fd, pieces, written);
    if (!error && ::ftruncate(fd, off_t(written)) != 0)
        error = errno;
    if (!error)
        error = Sync(fd);
    if (!error)
        return {std::int32_t(written), 0};

    if (backup)
        CopyContent(backup.get(), fd, earlierSize);
    ::ftruncate(fd, earlierSize);
    ::fsync(fd);
    return {kWriteFailed, error};
}

// Writes into a device or a FIFO, which hold no earlier content to keep.
WriteReport WriteStraight(const std::string& fileName, FilePieces pieces, const WriteCall& write)
{
    // Without blocking: a FIFO that no one reads is ENXIO at once, not a hang.
    UniqueFd fd(::open(fileName.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd)
        return {kCannotCreate, errno};
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags >= 0)
        ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    std::int64_t written = 0;
    if (const int error = WriteSyncAndClose(write, fd, pieces, written))
        return {kWriteFailed, error};
    return {std::int32_t(written), 0};
}

} // namespace

WriteReport ReplaceFile(const std::string& fileName, FilePieces pieces, const WriteCall& write, const LockWait& wait)
{
    const WriteCall call = write ? write : WriteCall(::write);
    LockWaiter waiter(wait);
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        struct stat st{};
        if (::stat(fileName.c_str(), &st) != 0) {
            if (errno != ENOENT)
                return {kCannotCreate, errno};
            return *ReplaceByRename(EndOfLinks(fileName), nullptr, pieces, call);
        }
        if (S_ISDIR(st.st_mode))
            return {kCannotCreate, EISDIR};
        if (!S_ISREG(st.st_mode))
            return WriteStraight(fileName, pieces, call);

        // The file itself, through any links, which stay.
        const std::unique_ptr<char, decltype(&std::free)> real(::realpath(fileName.c_str(), nullptr), &std::free);
        const std::filesystem::path path = real ? real.get() : fileName;
        LockedFile locked;
        if (std::optional<WriteReport> failed = OpenLocked(path, waiter, locked))
            return *failed;
        if (!locked.stillNamed)
            continue; // another save put a new file there meanwhile: look again
        if (real && locked.st.st_nlink == 1)
            if (std::optional<WriteReport> report = ReplaceByRename(path, &locked, pieces, call))
                return *report;
        return WriteInPlace(locked, pieces, call);
    }
    // The name keeps moving to other files.
    return {kCannotCreate, EAGAIN};
}

WriteReport WriteToDescriptor(int fd, FilePieces pieces, const WriteCall& write)
{
    std::int64_t written = 0;
    if (const int error = WriteAll(write ? write : WriteCall(::write), fd, pieces, written))
        return {kWriteFailed, error};
    return {std::int32_t(written), 0};
}

} // namespace bqw
