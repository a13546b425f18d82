#include "icons/SetMember.h"

#include "base/FileData.h"
#include "icons/FileAttributes.h"
#include "icons/LockWaiter.h"
#include "icons/PendingFile.h"
#include "icons/WritePieces.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <linux/stat.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bqw {
namespace {

WriteReport Refused(int error, Refusal refusal)
{
    return {kCannotCreate, error, {}, {}, refusal};
}

// A file mounted over the name (a bind mount) cannot be renamed over.
bool MountedOver(int fd, dev_t folderDevice, const struct stat& st)
{
    struct statx sx{};
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS, &sx) == 0 && (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT))
        return (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    return st.st_dev != folderDevice;
}

bool RefusesExchange(int error)
{
    return error == EINVAL || error == ENOSYS;
}

// Gives an unnamed file (O_TMPFILE) the name last in folder, never over a file.
int LinkIn(int fd, int folder, const std::string& last)
{
    if (::linkat(fd, "", folder, last.c_str(), AT_EMPTY_PATH) == 0)
        return 0;
    // AT_EMPTY_PATH wants CAP_DAC_READ_SEARCH; /proc does without.
    if (errno != ENOENT && errno != EPERM)
        return errno;
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return ::linkat(AT_FDCWD, self.c_str(), folder, last.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

} // namespace

SetMember::SetMember(std::string name, std::size_t index, std::span<const std::uint8_t> bytes)
    : name_(std::move(name)), index_(index), bytes_(bytes)
{
}

std::optional<WriteReport> SetMember::openOnce(int folder, std::span<const FileNode> keep, bool& moved)
{
    moved = false;
    resolved_ = ResolvedName();
    file_.reset();
    if (std::optional<WriteReport> failed = ResolveName(folder, name_, resolved_))
        return failed;
    if (!resolved_.exists) {
        road_ = resolved_.throughLink ? MemberRoad::MadeThroughLink : MemberRoad::New;
        return std::nullopt;
    }
    if (!S_ISREG(resolved_.st.st_mode))
        return Refused(EINVAL, Refusal::NotAFile);
    const int parent = resolved_.parent.get();
    readable_ = true;
    constexpr int kFlags = O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    file_ = UniqueFd(::openat(parent, resolved_.last.c_str(), O_RDWR | kFlags));
    if (!file_ && errno == EACCES) {
        // A file that may be written but not read can still be replaced.
        readable_ = false;
        file_ = UniqueFd(::openat(parent, resolved_.last.c_str(), O_WRONLY | kFlags));
    }
    if (!file_) {
        // Another file took the name since it was looked at.
        moved = errno == ELOOP || errno == ENOENT;
        return WriteReport{kCannotCreate, errno};
    }
    // The checks hold for what was opened, whatever has the name now.
    if (::fstat(file_.get(), &st_) != 0)
        return WriteReport{kCannotCreate, errno};
    if (st_.st_dev != resolved_.st.st_dev || st_.st_ino != resolved_.st.st_ino) {
        moved = true;
        return WriteReport{kCannotCreate, EAGAIN};
    }
    if (!S_ISREG(st_.st_mode))
        return Refused(EINVAL, Refusal::NotAFile);
    if (std::find(keep.begin(), keep.end(), FileNode{st_.st_dev, st_.st_ino}) != keep.end())
        return Refused(EEXIST, Refusal::ThePicture);
    return std::nullopt;
}

std::optional<WriteReport> SetMember::open(int folder, std::span<const FileNode> keep)
{
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        bool moved = false;
        std::optional<WriteReport> failed = openOnce(folder, keep, moved);
        if (!moved)
            return failed;
    }
    // The name keeps moving to other files.
    return WriteReport{kCannotCreate, EAGAIN};
}

std::optional<WriteReport> SetMember::lock(int folder, std::span<const FileNode> keep, LockWaiter& waiter)
{
    struct stat folderSt{};
    if (::fstat(folder, &folderSt) != 0)
        return WriteReport{kCannotCreate, errno};
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        if (!file_)
            return std::nullopt; // a new file, locked from its making
        if (std::optional<WriteReport> failed = waiter.lock(file_.get()))
            return failed;
        // Another save may have put a new file there while this one waited.
        struct stat named{};
        if (::fstatat(resolved_.parent.get(), resolved_.last.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_dev == st_.st_dev && named.st_ino == st_.st_ino) {
            if (::fstat(file_.get(), &st_) != 0)
                return WriteReport{kCannotCreate, errno};
            const bool alone =
                !resolved_.throughLink && st_.st_nlink == 1 && !MountedOver(file_.get(), folderSt.st_dev, st_);
            road_ = alone ? MemberRoad::Exchange : MemberRoad::InPlace;
            return std::nullopt;
        }
        if (std::optional<WriteReport> failed = open(folder, keep))
            return failed;
    }
    return WriteReport{kCannotCreate, EAGAIN};
}

std::tuple<dev_t, ino_t, std::string> SetMember::file() const
{
    if (resolved_.exists)
        return {resolved_.st.st_dev, resolved_.st.st_ino, {}};
    struct stat parent{};
    ::fstat(resolved_.parent.get(), &parent);
    return {parent.st_dev, parent.st_ino, resolved_.last};
}

std::optional<WriteReport> SetMember::writeStaged(UniqueFd fd, const SaveCalls& calls)
{
    // The lock belongs to the open file, which this second descriptor keeps
    // once the first is closed (its close reports what a write left unsaid):
    // another save of the name waits until this one ends.
    made_ = UniqueFd(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
    if (!made_ || ::fstat(made_.get(), &madeSt_) != 0)
        return WriteReport{kCannotCreate, errno};
    ::flock(made_.get(), LOCK_EX | LOCK_NB);
    const std::span<const std::uint8_t> piece[] = {bytes_};
    if (const int error = WriteSyncAndClose(calls.write, fd, piece, written_))
        return WriteReport{kWriteFailed, error};
    return std::nullopt;
}

std::optional<WriteReport> SetMember::keepEarlier(int stage)
{
    if (!readable_)
        return WriteReport{kCannotCreate, EACCES};
    const UniqueFd kept(::openat(stage, StagedOld(index_).c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600));
    if (!kept)
        return WriteReport{kCannotCreate, errno};
    // The size as the lock found it: another save may have changed it while
    // this one waited.
    int error = CopyContent(file_.get(), kept.get(), std::uint64_t(st_.st_size));
    if (!error && ::fsync(kept.get()) != 0)
        error = errno;
    if (error)
        return WriteReport{kWriteFailed, error};
    return std::nullopt;
}

std::optional<WriteReport> SetMember::prepare(int stage, const SaveCalls& calls)
{
    const std::string staged = StagedNew(index_);
    switch (road_) {
    case MemberRoad::InPlace: return keepEarlier(stage);
    case MemberRoad::New: {
        // Made as any new file is: the mode through the umask or the folder's
        // default ACL, which the stage took from it.
        UniqueFd fd(::openat(stage, staged.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0666));
        if (!fd)
            return WriteReport{kCannotCreate, errno};
        return writeStaged(std::move(fd), calls);
    }
    case MemberRoad::MadeThroughLink: {
        UniqueFd fd(::openat(resolved_.parent.get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666));
        if (!fd)
            return WriteReport{kCannotCreate, errno};
        return writeStaged(std::move(fd), calls);
    }
    case MemberRoad::Exchange: {
        // Private to this user until it has the earlier file's mode, so that
        // nobody can open it before.
        UniqueFd fd(::openat(stage, staged.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600));
        if (!fd)
            return WriteReport{kCannotCreate, errno};
        if (!TakeOver(file_.get(), st_, fd.get(), calls)) {
            // What the earlier file has cannot be kept by a new one: it is written in place.
            fd.reset();
            ::unlinkat(stage, staged.c_str(), 0);
            road_ = MemberRoad::InPlace;
            return keepEarlier(stage);
        }
        return writeStaged(std::move(fd), calls);
    }
    }
    return std::nullopt;
}

RecordEntry SetMember::entry() const
{
    RecordEntry e;
    e.road = road_;
    e.index = index_;
    e.name = name_;
    e.device = road_ == MemberRoad::InPlace ? st_.st_dev : madeSt_.st_dev;
    e.earlier = file_ ? st_.st_ino : 0;
    e.made = made_ ? madeSt_.st_ino : 0;
    return e;
}

std::optional<WriteReport> SetMember::commit(int folder, int stage, const SaveCalls& calls)
{
    const std::string staged = StagedNew(index_);
    switch (road_) {
    case MemberRoad::InPlace: {
        // Past the commit point: no interrupt stops it. Written from the start
        // without truncating first, so that the earlier content's blocks stay.
        written_ = 0;
        const std::span<const std::uint8_t> piece[] = {bytes_};
        int error = ::lseek(file_.get(), 0, SEEK_SET) == 0 ? 0 : errno;
        if (!error)
            error = WriteAll(calls.write, file_.get(), piece, written_, false);
        // A shorter file only needs truncating (FAT through FUSE cannot).
        if (!error && written_ < st_.st_size && calls.truncate(file_.get(), off_t(written_)) != 0)
            error = errno;
        if (!error)
            error = Sync(file_.get());
        if (error)
            return WriteReport{kWriteFailed, error};
        return std::nullopt;
    }
    case MemberRoad::MadeThroughLink:
        if (const int error = LinkIn(made_.get(), resolved_.parent.get(), resolved_.last))
            return WriteReport{kWriteFailed, error};
        return std::nullopt;
    case MemberRoad::New:
        if (calls.rename(stage, staged.c_str(), folder, name_.c_str(), RENAME_NOREPLACE) == 0)
            return std::nullopt;
        if (!RefusesExchange(errno) || calls.rename(stage, staged.c_str(), folder, name_.c_str(), 0) != 0)
            return WriteReport{kWriteFailed, errno};
        return std::nullopt;
    case MemberRoad::Exchange: {
        // The earlier file stays in the stage, under the new one's name.
        if (calls.rename(stage, staged.c_str(), folder, name_.c_str(), RENAME_EXCHANGE) == 0)
            return std::nullopt;
        if (!RefusesExchange(errno))
            return WriteReport{kWriteFailed, errno};
        // Without exchange (FUSE): the earlier file kept as old.N first, by a
        // second link where the file system has them, else by a rename that
        // leaves the name free until the next.
        const std::string kept = StagedOld(index_);
        if (::linkat(folder, name_.c_str(), stage, kept.c_str(), 0) != 0 &&
            calls.rename(folder, name_.c_str(), stage, kept.c_str(), 0) != 0)
            return WriteReport{kWriteFailed, errno};
        if (calls.rename(stage, staged.c_str(), folder, name_.c_str(), 0) != 0)
            return WriteReport{kWriteFailed, errno};
        return std::nullopt;
    }
    }
    return std::nullopt;
}

int SetMember::changedFolder() const
{
    return road_ == MemberRoad::MadeThroughLink ? resolved_.parent.get() : -1;
}

} // namespace bqw
