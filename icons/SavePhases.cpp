#include "icons/SavePhases.h"

#include "base/Interrupts.h"
#include "base/ScratchRoot.h"
#include "base/UniqueFd.h"

#include <acl/libacl.h>
#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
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
// Names tried for the temporary file before giving up.
constexpr int kMaxNames = 100;

using Clock = std::chrono::steady_clock;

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

// The temporary file's name, removed unless the file was renamed into place.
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
    const std::string& path() const { return path_; }
    void keep() { path_.clear(); }

private:
    std::string path_;
};

// The regular file at the destination, open and locked, and what the roads
// decide from, read once the lock was held.
struct LockedFile {
    UniqueFd fd;
    struct stat st{};
    bool readable = false;   // opened for reading too: its content can be kept aside
    bool stillNamed = false; // the name still leads to it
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

// Opens a device or a FIFO for writing; it holds no earlier content to keep.
std::optional<WriteReport> OpenStraight(const std::string& fileName, UniqueFd& fd)
{
    // Without blocking: a FIFO that no one reads is ENXIO at once, not a hang.
    fd = UniqueFd(::open(fileName.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd)
        return WriteReport{kCannotCreate, errno};
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags >= 0)
        ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    return std::nullopt;
}

bool RefusesExchange(int error)
{
    return error == EINVAL || error == ENOSYS;
}

} // namespace

int WriteAll(const WriteCall& write, int fd, FilePieces pieces, std::int64_t& written, bool stopOnInterrupt)
{
    for (const std::span<const std::uint8_t> piece : pieces) {
        std::size_t done = 0;
        while (done < piece.size()) {
            if (stopOnInterrupt && CaughtInterrupt())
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

void SyncFolder(const std::filesystem::path& folder)
{
    const UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd)
        ::fsync(fd.get());
}

LockWaiter::LockWaiter(const LockWait& wait) : wait_(wait), start_(Clock::now()) {}

std::optional<WriteReport> LockWaiter::lock(int fd)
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

// What a commit did, for its undo.
enum class Committed {
    Nothing,
    Exchanged, // the new file and the earlier one swapped names
    Renamed,   // the new file renamed over the earlier one, or to a name that was free
    Written,   // in place or straight
};

struct PendingFile::State {
    FilePieces pieces;
    Road road = Road::Rename;
    // The regular file there, open and locked; no descriptor for a new file.
    LockedFile earlier;
    // The rename road: the name the new file takes (links followed), the
    // temporary file (after an exchange, the earlier file under its name), and
    // the new file itself, open and locked so that another save of it waits
    // until this one ends, also once it is renamed into place.
    std::filesystem::path path;
    std::optional<TemporaryFile> temporary;
    UniqueFd made;
    struct stat madeSt{};
    // In place: the earlier content, in the scratch root (none for an empty file).
    UniqueFd keptAside;
    // Straight: the device or FIFO.
    UniqueFd straight;
    std::int64_t written = 0;
    Committed committed = Committed::Nothing;

    // The rename road made ready: the new content written and synced in the
    // temporary file. False, with nothing left, where the temporary file
    // cannot be made or cannot keep what the earlier file has: the file is
    // then written in place. A failed write is failure's.
    bool prepareRename(const WriteCall& write, std::optional<WriteReport>& failure);
    // The earlier content kept aside for a write in place.
    std::optional<WriteReport> keepEarlierAside();
    std::optional<WriteReport> writeInPlace(const WriteCall& write, bool stopOnInterrupt);
    void putEarlierBack();
};

bool PendingFile::State::prepareRename(const WriteCall& write, std::optional<WriteReport>& failure)
{
    const bool replacing = bool(earlier.fd);
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    std::string name;
    // A new file is made as any other; one that replaces a file is private to
    // this user until it has that file's mode, so that nobody can open it before.
    UniqueFd fd = CreateTemporary(folder, path.filename().string(), replacing ? 0600 : 0666, name);
    if (!fd) {
        if (replacing)
            return false;
        failure = WriteReport{kCannotCreate, errno};
        return true;
    }
    temporary.emplace(name);
    if (replacing && !TakeOver(earlier, fd.get())) {
        temporary.reset();
        return false;
    }
    // The lock belongs to the open file, which this second descriptor keeps
    // once the first is closed (its close reports what a write left unsaid).
    ::fstat(fd.get(), &madeSt);
    made = UniqueFd(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
    if (made)
        ::flock(made.get(), LOCK_EX | LOCK_NB);
    if (const int error = WriteSyncAndClose(write, fd, pieces, written)) {
        made.reset();
        temporary.reset();
        failure = WriteReport{kWriteFailed, error};
    }
    return true;
}

std::optional<WriteReport> PendingFile::State::keepEarlierAside()
{
    if (!earlier.readable)
        return WriteReport{kCannotCreate, EACCES};
    // The size as the lock found it: another save may have changed it while
    // this one waited.
    const off_t size = earlier.st.st_size;
    if (size > 0) {
        const std::filesystem::path root = ScratchRoot();
        keptAside = UnnamedScratchFile(root);
        const int error = keptAside ? CopyContent(earlier.fd.get(), keptAside.get(), size) : errno;
        if (error) {
            keptAside.reset();
            return WriteReport{kCannotCreate, error, root.string()};
        }
    }
    return std::nullopt;
}

std::optional<WriteReport> PendingFile::State::writeInPlace(const WriteCall& write, bool stopOnInterrupt)
{
    const int fd = earlier.fd.get();
    // Written from the start without truncating first: the earlier content's
    // blocks stay allocated, so that putting it back needs no new room.
    written = 0;
    int error = WriteAll(write, fd, pieces, written, stopOnInterrupt);
    if (!error && ::ftruncate(fd, off_t(written)) != 0)
        error = errno;
    if (!error)
        error = Sync(fd);
    if (!error) {
        committed = Committed::Written;
        return std::nullopt;
    }
    putEarlierBack();
    return WriteReport{kWriteFailed, error};
}

void PendingFile::State::putEarlierBack()
{
    const int fd = earlier.fd.get();
    const off_t size = earlier.st.st_size;
    if (keptAside)
        CopyContent(keptAside.get(), fd, size);
    ::ftruncate(fd, size);
    ::fsync(fd);
}

PendingFile::PendingFile() : state_(std::make_unique<State>()) {}

PendingFile::~PendingFile() = default;

std::optional<WriteReport> PendingFile::prepare(const std::string& fileName, FilePieces pieces, const WriteCall& write,
                                                LockWaiter& waiter)
{
    State& s = *state_;
    s.pieces = pieces;
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        struct stat st{};
        if (::stat(fileName.c_str(), &st) != 0) {
            if (errno != ENOENT)
                return WriteReport{kCannotCreate, errno};
            s.road = Road::Rename;
            s.path = EndOfLinks(fileName);
            std::optional<WriteReport> failure;
            s.prepareRename(write, failure);
            return failure;
        }
        if (S_ISDIR(st.st_mode))
            return WriteReport{kCannotCreate, EISDIR};
        if (!S_ISREG(st.st_mode)) {
            s.road = Road::Straight;
            return OpenStraight(fileName, s.straight);
        }

        // The file itself, through any links, which stay.
        const std::unique_ptr<char, decltype(&std::free)> real(::realpath(fileName.c_str(), nullptr), &std::free);
        const std::filesystem::path path = real ? real.get() : fileName;
        s.earlier = LockedFile();
        if (std::optional<WriteReport> failed = OpenLocked(path, waiter, s.earlier))
            return failed;
        if (!s.earlier.stillNamed)
            continue; // another save put a new file there meanwhile: look again
        if (real && s.earlier.st.st_nlink == 1) {
            s.road = Road::Rename;
            s.path = path;
            std::optional<WriteReport> failure;
            if (s.prepareRename(write, failure))
                return failure;
        }
        s.road = Road::InPlace;
        return s.keepEarlierAside();
    }
    // The name keeps moving to other files.
    return WriteReport{kCannotCreate, EAGAIN};
}

std::optional<WriteReport> PendingFile::commit(const WriteCall& write, Commit how)
{
    State& s = *state_;
    const bool alone = how == Commit::Alone;
    switch (s.road) {
    case Road::InPlace: return s.writeInPlace(write, alone);
    case Road::Straight: {
        // Looked at for an interrupt even in a set: a FIFO whose reader stops
        // would hold the save for ever.
        s.written = 0;
        if (const int error = WriteSyncAndClose(write, s.straight, s.pieces, s.written))
            return WriteReport{kWriteFailed, error};
        s.committed = Committed::Written;
        return std::nullopt;
    }
    case Road::Rename: break;
    }

    const bool replacing = bool(s.earlier.fd);
    const std::string& name = s.temporary->path();
    int error = 0;
    if (replacing && !alone) {
        if (::renameat2(AT_FDCWD, name.c_str(), AT_FDCWD, s.path.c_str(), RENAME_EXCHANGE) == 0) {
            s.committed = Committed::Exchanged;
            return std::nullopt;
        }
        error = errno;
    }
    if (!error || RefusesExchange(error)) {
        if (::rename(name.c_str(), s.path.c_str()) == 0) {
            s.temporary->keep();
            s.committed = Committed::Renamed;
            return std::nullopt;
        }
        error = errno;
    }
    // A file mounted over the destination cannot be renamed over.
    if (replacing && (error == EBUSY || error == EXDEV)) {
        s.made.reset();
        s.temporary.reset();
        s.road = Road::InPlace;
        if (std::optional<WriteReport> failed = s.keepEarlierAside())
            return failed;
        return s.writeInPlace(write, alone);
    }
    return WriteReport{kWriteFailed, error};
}

void PendingFile::undo()
{
    State& s = *state_;
    switch (s.committed) {
    case Committed::Nothing: break;
    case Committed::Exchanged:
        // Should the swap back fail, the earlier file stays under the hidden
        // name rather than go with it.
        if (::renameat2(AT_FDCWD, s.temporary->path().c_str(), AT_FDCWD, s.path.c_str(), RENAME_EXCHANGE) != 0)
            s.temporary->keep();
        break;
    case Committed::Renamed: {
        // A new file goes again, unless another file has taken its name since.
        struct stat there{};
        if (!s.earlier.fd && s.madeSt.st_ino != 0 && ::lstat(s.path.c_str(), &there) == 0 && there.st_dev == s.madeSt.st_dev &&
            there.st_ino == s.madeSt.st_ino)
            ::unlink(s.path.c_str());
        break;
    }
    case Committed::Written:
        if (s.road == Road::InPlace)
            s.putEarlierBack();
        break;
    }
    s.committed = Committed::Nothing;
}

Road PendingFile::road() const
{
    return state_->road;
}

std::int64_t PendingFile::written() const
{
    return state_->written;
}

std::filesystem::path PendingFile::renamedIn() const
{
    const State& s = *state_;
    if (s.committed != Committed::Exchanged && s.committed != Committed::Renamed)
        return {};
    return s.path.has_parent_path() ? s.path.parent_path() : ".";
}

} // namespace bqw
