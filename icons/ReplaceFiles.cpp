#include "icons/ReplaceFiles.h"

#include "base/Interrupts.h"
#include "base/UniqueFd.h"
#include "icons/LockWaiter.h"
#include "icons/PendingFile.h"
#include "icons/SetMember.h"
#include "icons/SetRecovery.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

namespace bqw {
namespace {

namespace fs = std::filesystem;

// A failure that names path, as the folder or member that failed.
WriteReport Failed(std::int32_t code, int error, const fs::path& path)
{
    return {code, error, path.string(), path.string()};
}

// A member's failure (or the stage's): it names the member.
WriteReport MemberFailed(WriteReport report, const fs::path& member)
{
    report.failedFile = member.string();
    report.destination = member.string();
    return report;
}

bool PlainName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos && name != kStageName;
}

// The folders a set made, removed again (the deepest first) unless it is in
// place; one that holds something by then is left alone.
class MadeFolders {
public:
    MadeFolders() = default;
    ~MadeFolders()
    {
        for (auto it = made_.rbegin(); it != made_.rend(); ++it)
            ::rmdir(it->c_str());
    }
    MadeFolders(const MadeFolders&) = delete;
    MadeFolders& operator=(const MadeFolders&) = delete;

    void add(const fs::path& folder) { made_.push_back(folder); }
    // The set is in place: the new folders' own entries reach the disk, and they stay.
    void keep()
    {
        for (const fs::path& folder : made_)
            SyncFolder(folder.has_parent_path() ? folder.parent_path() : ".");
        made_.clear();
    }

private:
    std::vector<fs::path> made_;
};

// Makes folder and its missing parents, as mkdir -p does.
std::optional<WriteReport> MakeFolder(const fs::path& folder, MadeFolders& made)
{
    std::vector<fs::path> missing;
    for (fs::path path = folder;; path = path.parent_path()) {
        struct stat st{};
        if (::stat(path.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode))
                return Failed(kCannotCreate, ENOTDIR, path);
            break;
        }
        if (errno != ENOENT)
            return Failed(kCannotCreate, errno, path);
        missing.push_back(path);
        if (path.parent_path().empty() || path.parent_path() == path)
            break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0777) == 0) {
            made.add(*it);
            continue;
        }
        int error = errno;
        if (error == EEXIST) {
            // Made meanwhile (by another set, which keeps it), or a dangling link.
            struct stat st{};
            if (::stat(it->c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                continue;
            error = ::stat(it->c_str(), &st) == 0 ? ENOTDIR : errno;
        }
        return Failed(kCannotCreate, error, *it);
    }
    return std::nullopt;
}

// Makes the folder where it is missing, opens it and takes its lock: two sets
// of one folder take turns, also with the new files, which no lock of their
// own guards before they are made. The path is not looked at again after.
std::optional<WriteReport> LockFolder(const fs::path& folder, MadeFolders& made, LockWaiter& waiter, UniqueFd& fd)
{
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        if (std::optional<WriteReport> failed = MakeFolder(folder, made))
            return failed;
        fd = UniqueFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!fd)
            return Failed(kCannotCreate, errno, folder);
        if (std::optional<WriteReport> failed = waiter.lock(fd.get()))
            return MemberFailed(*failed, folder);
        // A folder removed while this set waited (by another that failed and
        // took back the folder it had made) takes nothing: look again.
        struct stat locked{};
        if (::fstat(fd.get(), &locked) == 0 && locked.st_nlink > 0)
            return std::nullopt;
    }
    return Failed(kCannotCreate, EAGAIN, folder);
}

// The order of the commit: files written in place first, as the one step that
// may still want room on the disk; then the names that change.
int CommitRank(MemberRoad road)
{
    return road == MemberRoad::InPlace ? 0 : 1;
}

// The stage of a set under way, cleared when the save ends, unless a member
// could not be taken back: the next run in the folder then finds the record.
class Stage {
public:
    Stage(int folder) : folder_(folder) {}
    ~Stage()
    {
        if (fd_ && clear_)
            ClearStage(folder_, fd_.get());
    }
    Stage(const Stage&) = delete;
    Stage& operator=(const Stage&) = delete;

    // 0 or errno.
    int make()
    {
        if (::mkdirat(folder_, kStageName, 0700) != 0)
            return errno;
        fd_ = UniqueFd(::openat(folder_, kStageName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!fd_) {
            const int error = errno;
            ::unlinkat(folder_, kStageName, AT_REMOVEDIR);
            return error;
        }
        // Its entry reaches the disk before anything it will hold matters.
        return ::fsync(folder_) == 0 ? 0 : errno;
    }
    int get() const { return fd_.get(); }
    void keepForRecovery() { clear_ = false; }

private:
    int folder_;
    UniqueFd fd_;
    bool clear_ = true;
};

void SyncFolderOf(int at)
{
    const UniqueFd fd(::openat(at, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd)
        ::fsync(fd.get());
}

} // namespace

std::optional<FileNode> NodeOf(const fs::path& path)
{
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return FileNode{st.st_dev, st.st_ino};
}

WriteReport ReplaceFiles(const fs::path& folder, std::span<const NamedContent> files, const SetSave& how)
{
    const SaveCalls calls = how.calls.withDefaults();
    std::vector<const NamedContent*> byName;
    byName.reserve(files.size());
    std::int64_t total = 0;
    for (const NamedContent& file : files) {
        if (!PlainName(file.name))
            return Failed(kCannotCreate, EINVAL, folder / file.name);
        byName.push_back(&file);
        total += std::int64_t(file.bytes.size());
    }
    std::sort(byName.begin(), byName.end(), [](const NamedContent* a, const NamedContent* b) { return a->name < b->name; });
    const auto twice = std::adjacent_find(byName.begin(), byName.end(),
                                          [](const NamedContent* a, const NamedContent* b) { return a->name == b->name; });
    if (twice != byName.end())
        return Failed(kCannotCreate, EINVAL, folder / (*twice)->name);
    if (total > INT32_MAX)
        return Failed(kCannotCreate, EFBIG, folder);

    // Declared in this order so that on a failure the members go first
    // (their locks with them), then the stage, then the folder's lock, then
    // the folders that were made, which are empty again by then.
    MadeFolders made;
    LockWaiter waiter(how.wait);
    UniqueFd folderFd;
    if (std::optional<WriteReport> failed = LockFolder(folder, made, waiter, folderFd))
        return *failed;
    const int dir = folderFd.get();
    calls.reached("locked");
    if (std::optional<WriteReport> failed = RecoverStage(dir, calls))
        return MemberFailed(*failed, folder / kStageName);

    std::vector<SetMember> members;
    members.reserve(byName.size());
    for (const NamedContent* file : byName)
        if (std::optional<WriteReport> failed =
                members.emplace_back(file->name, members.size(), file->bytes).open(dir, how.keep))
            return MemberFailed(*failed, folder / file->name);
    // No two names may lead to one file (a link, a second hard link): looked
    // at before the locks, which one file would wait for from itself, and after.
    for (const bool locked : {false, true}) {
        std::set<std::tuple<dev_t, ino_t, std::string>> seen;
        for (std::size_t i = 0; i < members.size(); ++i)
            if (!seen.insert(members[i].file()).second)
                return Failed(kCannotCreate, EINVAL, folder / byName[i]->name);
        for (std::size_t i = 0; i < members.size() && !locked; ++i)
            if (std::optional<WriteReport> failed = members[i].lock(dir, how.keep, waiter))
                return MemberFailed(*failed, folder / byName[i]->name);
    }

    Stage stage(dir);
    if (const int error = stage.make())
        return Failed(kCannotCreate, error, folder);
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (std::optional<WriteReport> failed = members[i].prepare(stage.get(), calls))
            return MemberFailed(*failed, folder / byName[i]->name);
        calls.reached("prepared " + byName[i]->name);
    }

    // The commit point: the record, once on the disk, lets the next run take
    // back whatever of the commit a kill or a power cut interrupts.
    if (CaughtInterrupt())
        return Failed(kWriteFailed, EINTR, folder);
    std::vector<RecordEntry> entries;
    entries.reserve(members.size());
    for (const SetMember& member : members)
        entries.push_back(member.entry());
    if (const int error = WriteRecord(stage.get(), entries))
        return Failed(kWriteFailed, error, folder);
    calls.reached("recorded");

    std::vector<std::size_t> order(members.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return CommitRank(members[a].road()) < CommitRank(members[b].road());
    });
    std::optional<WriteReport> failure;
    std::vector<std::size_t> committed;
    for (const std::size_t i : order) {
        // Taken back too when it fails: a write in place may have begun.
        committed.push_back(i);
        if (std::optional<WriteReport> failed = members[i].commit(dir, stage.get(), calls)) {
            failure = MemberFailed(*failed, folder / byName[i]->name);
            break;
        }
        calls.reached("committed " + byName[i]->name);
    }
    if (failure) {
        for (auto it = committed.rbegin(); it != committed.rend(); ++it)
            if (RollBack(dir, stage.get(), entries[*it], calls) != 0) {
                stage.keepForRecovery();
                return *failure;
            }
        if (::fsync(dir) != 0 || RemoveRecord(stage.get()) != 0)
            stage.keepForRecovery();
        return *failure;
    }

    // The new set reaches the disk before the record that could take it back goes.
    ::fsync(dir);
    for (const SetMember& member : members)
        if (member.changedFolder() >= 0)
            SyncFolderOf(member.changedFolder());
    if (RemoveRecord(stage.get()) != 0) {
        // Still whole: the next run takes it back to the earlier set.
        stage.keepForRecovery();
        return Failed(kWriteFailed, errno, folder);
    }
    calls.reached("done");
    std::int64_t written = 0;
    for (const SetMember& member : members)
        written += member.written();
    made.keep();
    return {std::int32_t(written), 0};
}

WriteReport ReplaceFiles(const fs::path& folder, std::span<const NamedContent> files, const WriteCall& write,
                         const LockWait& wait)
{
    SetSave how;
    how.calls.write = write;
    how.wait = wait;
    return ReplaceFiles(folder, files, how);
}

} // namespace bqw
