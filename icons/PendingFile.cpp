#include "icons/PendingFile.h"

#include "base/FileData.h"
#include "base/ScratchRoot.h"
#include "base/UniqueFd.h"
#include "icons/FileAttributes.h"
#include "icons/LockWaiter.h"
#include "icons/TemporaryFile.h"
#include "icons/WritePieces.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bqw {
namespace {

// Links followed before a dangling chain counts as a loop, as the kernel's limit.
constexpr int kMaxLinks = 40;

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

enum class Road {
    Rename,   // a new file, renamed into place
    InPlace,  // the earlier file written over, its content kept aside
    Straight, // a device or FIFO, written into
};

} // namespace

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

struct PendingFile::State {
    FilePieces pieces;
    SaveCalls calls;
    Road road = Road::Rename;
    // The regular file there, open and locked; no descriptor for a new file.
    LockedFile earlier;
    // The rename road: the name the new file takes (links followed), the
    // temporary file, and the new file itself, open and locked so that another
    // save of it waits until this one ends, also once it is renamed into place.
    std::filesystem::path path;
    std::optional<TemporaryFile> temporary;
    UniqueFd made;
    // In place: the earlier content, in the scratch root (none for an empty file).
    UniqueFd keptAside;
    // Straight: the device or FIFO.
    UniqueFd straight;
    std::int64_t written = 0;
    bool renamed = false;

    // The rename road made ready: the new content written and synced in the
    // temporary file. False, with nothing left, where the temporary file
    // cannot be made or cannot keep what the earlier file has: the file is
    // then written in place. A failed write is failure's.
    bool prepareRename(std::optional<WriteReport>& failure);
    // The earlier content kept aside for a write in place.
    std::optional<WriteReport> keepEarlierAside();
    std::optional<WriteReport> writeInPlace();
    void putEarlierBack();
};

bool PendingFile::State::prepareRename(std::optional<WriteReport>& failure)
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
    if (replacing && !TakeOver(earlier.fd.get(), earlier.st, fd.get(), calls)) {
        temporary.reset();
        return false;
    }
    // The lock belongs to the open file, which this second descriptor keeps
    // once the first is closed (its close reports what a write left unsaid).
    made = UniqueFd(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
    if (made)
        ::flock(made.get(), LOCK_EX | LOCK_NB);
    if (const int error = WriteSyncAndClose(calls.write, fd, pieces, written)) {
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
        const int error = keptAside ? CopyContent(earlier.fd.get(), keptAside.get(), std::uint64_t(size)) : errno;
        if (error) {
            keptAside.reset();
            return WriteReport{kCannotCreate, error, root.string()};
        }
    }
    return std::nullopt;
}

std::optional<WriteReport> PendingFile::State::writeInPlace()
{
    const int fd = earlier.fd.get();
    // Written from the start without truncating first: the earlier content's
    // blocks stay allocated, so that putting it back needs no new room.
    written = 0;
    int error = WriteAll(calls.write, fd, pieces, written);
    // A shorter file needs no truncation (FAT through FUSE has none).
    if (!error && written < earlier.st.st_size && calls.truncate(fd, off_t(written)) != 0)
        error = errno;
    if (!error)
        error = Sync(fd);
    if (!error)
        return std::nullopt;
    putEarlierBack();
    return WriteReport{kWriteFailed, error};
}

void PendingFile::State::putEarlierBack()
{
    const int fd = earlier.fd.get();
    const off_t size = earlier.st.st_size;
    if (keptAside)
        CopyContent(keptAside.get(), fd, std::uint64_t(size));
    if (written > size)
        calls.truncate(fd, size);
    ::fsync(fd);
}

PendingFile::PendingFile() : state_(std::make_unique<State>()) {}

PendingFile::~PendingFile() = default;

std::optional<WriteReport> PendingFile::prepare(const std::string& fileName, FilePieces pieces, const SaveCalls& calls,
                                                LockWaiter& waiter)
{
    State& s = *state_;
    s.pieces = pieces;
    s.calls = calls;
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        struct stat st{};
        if (::stat(fileName.c_str(), &st) != 0) {
            if (errno != ENOENT)
                return WriteReport{kCannotCreate, errno};
            s.road = Road::Rename;
            s.path = EndOfLinks(fileName);
            std::optional<WriteReport> failure;
            s.prepareRename(failure);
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
            if (s.prepareRename(failure))
                return failure;
        }
        s.road = Road::InPlace;
        return s.keepEarlierAside();
    }
    // The name keeps moving to other files.
    return WriteReport{kCannotCreate, EAGAIN};
}

std::optional<WriteReport> PendingFile::commit()
{
    State& s = *state_;
    switch (s.road) {
    case Road::InPlace: return s.writeInPlace();
    case Road::Straight:
        s.written = 0;
        if (const int error = WriteSyncAndClose(s.calls.write, s.straight, s.pieces, s.written))
            return WriteReport{kWriteFailed, error};
        return std::nullopt;
    case Road::Rename: break;
    }

    const bool replacing = bool(s.earlier.fd);
    if (s.calls.rename(AT_FDCWD, s.temporary->path().c_str(), AT_FDCWD, s.path.c_str(), 0) == 0) {
        s.temporary->keep();
        s.renamed = true;
        return std::nullopt;
    }
    const int error = errno;
    // A file mounted over the destination cannot be renamed over.
    if (replacing && (error == EBUSY || error == EXDEV)) {
        s.made.reset();
        s.temporary.reset();
        s.road = Road::InPlace;
        if (std::optional<WriteReport> failed = s.keepEarlierAside())
            return failed;
        return s.writeInPlace();
    }
    return WriteReport{kWriteFailed, error};
}

std::int64_t PendingFile::written() const
{
    return state_->written;
}

std::filesystem::path PendingFile::renamedIn() const
{
    const State& s = *state_;
    if (!s.renamed)
        return {};
    return s.path.has_parent_path() ? s.path.parent_path() : ".";
}

} // namespace bqw
