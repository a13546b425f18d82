#include "icons/ReplaceFile.h"

#include "graphics/Interrupts.h"
#include "graphics/ScratchRoot.h"
#include "graphics/UniqueFd.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bqw {
namespace {

// Writes go in chunks of at most this size, with a look for an interrupt
// before each.
constexpr std::size_t kChunk = std::size_t(1) << 20;
// Links followed before a dangling chain counts as a loop, as the kernel's limit.
constexpr int kMaxLinks = 40;

// The mode a newly created file gets: what open(O_CREAT, 0666) would give.
mode_t NewFileMode()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "Umask:") {
            std::string value;
            status >> value;
            return mode_t(0666 & ~std::strtol(value.c_str(), nullptr, 8));
        }
    }
    return 0644;
}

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

// The hidden temporary file's name beside the destination, ".NAME.XXXXXX",
// with NAME cut short where the whole would pass the folder's limit on name
// length: a destination whose own name is near the limit is still writable.
std::string TemporaryName(const std::filesystem::path& folder, const std::string& name)
{
    constexpr long kDecoration = 8; // the leading "." and ".XXXXXX"
    long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    if (limit <= 0)
        limit = NAME_MAX;
    std::size_t keep = std::min(name.size(), std::size_t(std::max(limit - kDecoration, 0L)));
    // Not inside a UTF-8 character.
    while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
        --keep;
    return "." + name.substr(0, keep) + ".XXXXXX";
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

// Replaces destination (no link) by rename. earlier is the file there, or
// nothing for a new file. Nothing is returned, and nothing is left, where a
// rename would lose something of the earlier file's: it is then written in place.
std::optional<WriteReport> ReplaceByRename(const std::filesystem::path& destination, const struct stat* earlier,
                                           FilePieces pieces, const WriteCall& write)
{
    const std::filesystem::path folder = destination.has_parent_path() ? destination.parent_path() : ".";
    std::string name = (folder / TemporaryName(folder, destination.filename().string())).string();
    UniqueFd fd(::mkostemp(name.data(), O_CLOEXEC));
    if (!fd) {
        if (earlier)
            return std::nullopt;
        return WriteReport{kCannotCreate, errno};
    }
    TemporaryFile temporary(name);

    if (earlier) {
        struct stat made{};
        const bool sameOwner = ::fstat(fd.get(), &made) == 0 && made.st_uid == earlier->st_uid &&
                               made.st_gid == earlier->st_gid;
        if (!sameOwner && ::fchown(fd.get(), earlier->st_uid, earlier->st_gid) != 0)
            return std::nullopt;
    }
    // After fchown, which may clear the set-ID bits.
    ::fchmod(fd.get(), earlier ? earlier->st_mode & 07777 : NewFileMode());

    std::int64_t written = 0;
    int error = WriteSyncAndClose(write, fd, pieces, written);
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

// Writes over the regular file at destination, its earlier content kept aside
// in the scratch root and put back when a write fails.
WriteReport WriteInPlace(const std::filesystem::path& destination, FilePieces pieces, const WriteCall& write)
{
    const UniqueFd fd(::open(destination.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY));
    if (!fd)
        return {kCannotCreate, errno};
    struct stat earlier{};
    if (::fstat(fd.get(), &earlier) != 0)
        return {kCannotCreate, errno};
    if (!S_ISREG(earlier.st_mode))
        return {kCannotCreate, EINVAL};
    // Two copies of the program saving here take turns: the file ends as one
    // complete icon. (Where the file system has no locks, they go on without.)
    while (::flock(fd.get(), LOCK_EX) != 0 && errno == EINTR)
        if (CaughtInterrupt())
            return {kWriteFailed, EINTR};

    UniqueFd backup;
    if (earlier.st_size > 0) {
        const std::filesystem::path root = ScratchRoot();
        backup = UnnamedScratchFile(root);
        const int error = backup ? CopyContent(fd.get(), backup.get(), earlier.st_size) : errno;
        if (error)
            return {kCannotCreate, error, root.string()};
    }

    // Written from the start without truncating first: the earlier content's
    // blocks stay allocated, so that putting it back needs no new room.
    std::int64_t written = 0;
    int error = WriteAll(write, fd.get(), pieces, written);
    if (!error && ::ftruncate(fd.get(), off_t(written)) != 0)
        error = errno;
    if (!error)
        error = Sync(fd.get());
    if (!error)
        return {std::int32_t(written), 0};

    if (backup)
        CopyContent(backup.get(), fd.get(), earlier.st_size);
    ::ftruncate(fd.get(), earlier.st_size);
    ::fsync(fd.get());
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

WriteReport ReplaceFile(const std::string& fileName, FilePieces pieces, const WriteCall& write)
{
    const WriteCall call = write ? write : WriteCall(::write);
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
    if (::access(fileName.c_str(), W_OK) != 0)
        return {kCannotCreate, errno};

    // The file itself, through any links, which stay.
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(fileName.c_str(), nullptr), &std::free);
    if (!real)
        return WriteInPlace(fileName, pieces, call);
    if (st.st_nlink == 1)
        if (std::optional<WriteReport> report = ReplaceByRename(real.get(), &st, pieces, call))
            return *report;
    return WriteInPlace(real.get(), pieces, call);
}

WriteReport WriteToDescriptor(int fd, FilePieces pieces, const WriteCall& write)
{
    std::int64_t written = 0;
    if (const int error = WriteAll(write ? write : WriteCall(::write), fd, pieces, written))
        return {kWriteFailed, error};
    return {std::int32_t(written), 0};
}

} // namespace bqw
