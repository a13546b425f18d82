#include "icons/SetRecovery.h"

#include "base/FileData.h"
#include "base/UniqueFd.h"
#include "icons/MemberLinks.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace bqw {
namespace {

// Whether name in dir (not followed) is the file (device, inode).
bool Is(int dir, const std::string& name, dev_t device, ino_t inode)
{
    struct stat st{};
    return ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == device && st.st_ino == inode;
}

// The earlier content of a file written in place, from old.N, back into it.
int PutBack(int stage, const RecordEntry& e, const ResolvedName& member, const SaveCalls& calls)
{
    const UniqueFd kept(::openat(stage, StagedOld(e.index).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    // Without old.N the save had not yet written in place (it is made first).
    if (!kept)
        return errno == ENOENT ? 0 : errno;
    const UniqueFd fd(::openat(member.parent.get(), member.last.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY));
    struct stat now{}, was{};
    if (!fd || ::fstat(fd.get(), &now) != 0 || ::fstat(kept.get(), &was) != 0)
        return errno;
    if (now.st_dev != e.device || now.st_ino != e.earlier)
        return 0; // another file has the name by now: it is not this save's to change
    if (const int error = CopyContent(kept.get(), fd.get(), std::uint64_t(was.st_size)))
        return error;
    if (now.st_size > was.st_size && calls.truncate(fd.get(), was.st_size) != 0)
        return errno;
    return ::fsync(fd.get()) == 0 ? 0 : errno;
}

} // namespace

int RollBack(int folder, int stage, const RecordEntry& e, const SaveCalls& calls)
{
    switch (e.road) {
    case MemberRoad::New:
        if (Is(folder, e.name, e.device, e.made) && ::unlinkat(folder, e.name.c_str(), 0) != 0)
            return errno;
        return 0;
    case MemberRoad::Exchange:
        if (Is(folder, e.name, e.device, e.earlier))
            return 0;
        // After an exchange the earlier file is new.N; where exchange was
        // refused, it was kept as old.N before the new one took its name.
        for (const std::string& kept : {StagedNew(e.index), StagedOld(e.index)})
            if (Is(stage, kept, e.device, e.earlier))
                return calls.rename(stage, kept.c_str(), folder, e.name.c_str(), 0) == 0 ? 0 : errno;
        return 0;
    case MemberRoad::InPlace:
    case MemberRoad::MadeThroughLink: {
        ResolvedName member;
        if (ResolveName(folder, e.name, member) || !member.exists)
            return 0; // what the name leads to is gone or refused: nothing of this save's there
        if (e.road == MemberRoad::InPlace)
            return PutBack(stage, e, member, calls);
        if (Is(member.parent.get(), member.last, e.device, e.made) &&
            ::unlinkat(member.parent.get(), member.last.c_str(), 0) != 0)
            return errno;
        return 0;
    }
    }
    return 0;
}

int ClearStage(int folder, int stage)
{
    const int listing = ::fcntl(stage, F_DUPFD_CLOEXEC, 0);
    DIR* dir = listing < 0 ? nullptr : ::fdopendir(listing);
    if (!dir) {
        const int error = errno;
        if (listing >= 0)
            ::close(listing);
        return error;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    for (const std::string& name : names)
        if (::unlinkat(stage, name.c_str(), 0) != 0 && errno != ENOENT)
            return errno;
    if (::unlinkat(folder, kStageName, AT_REMOVEDIR) != 0 && errno != ENOENT)
        return errno;
    return ::fsync(folder) == 0 ? 0 : errno;
}

std::optional<WriteReport> RecoverStage(int folder, const SaveCalls& calls)
{
    struct stat st{};
    if (::fstatat(folder, kStageName, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? std::nullopt : std::optional(WriteReport{kCannotCreate, errno});
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return WriteReport{kCannotCreate, EEXIST};
    const UniqueFd stage(::openat(folder, kStageName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!stage)
        return WriteReport{kCannotCreate, errno};
    const std::optional<std::vector<RecordEntry>> entries = ReadRecord(stage.get());
    if (!entries && errno != ENOENT)
        return WriteReport{kCannotCreate, errno};
    if (entries) {
        for (auto it = entries->rbegin(); it != entries->rend(); ++it)
            if (const int error = RollBack(folder, stage.get(), *it, calls))
                return WriteReport{kWriteFailed, error};
        // The members are back for good before the record that says how goes.
        if (::fsync(folder) != 0)
            return WriteReport{kWriteFailed, errno};
        if (const int error = RemoveRecord(stage.get()))
            return WriteReport{kWriteFailed, error};
    }
    if (const int error = ClearStage(folder, stage.get()))
        return WriteReport{kWriteFailed, error};
    return std::nullopt;
}

} // namespace bqw
