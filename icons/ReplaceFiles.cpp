#include "icons/ReplaceFiles.h"

#include "base/Interrupts.h"
#include "base/UniqueFd.h"
#include "icons/SavePhases.h"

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

// A member's failure: it names the member, and the scratch root where that failed.
WriteReport MemberFailed(WriteReport report, const fs::path& member)
{
    if (report.failedFile.empty())
        report.failedFile = member.string();
    report.destination = member.string();
    return report;
}

bool PlainName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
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

// Makes the folder where it is missing, and takes its lock: two sets of one
// folder take turns, also with the new files, which no lock of their own
// guards before they are made.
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
        struct stat locked{};
        struct stat named{};
        if (::fstat(fd.get(), &locked) == 0 && ::stat(folder.c_str(), &named) == 0 &&
            locked.st_dev == named.st_dev && locked.st_ino == named.st_ino)
            return std::nullopt;
        // Removed while this set waited (by another that failed and took back
        // the folder it had made), or replaced: look again.
    }
    return Failed(kCannotCreate, EAGAIN, folder);
}

// The first member whose name leads to the same file as another's (a link,
// a second hard link), which the set cannot be written into twice.
std::optional<WriteReport> TwoNamesOfOneFile(const std::vector<fs::path>& members)
{
    // An existing file by its device and inode, a missing one by where its links end.
    std::set<std::tuple<dev_t, ino_t, std::string>> seen;
    for (const fs::path& member : members) {
        struct stat st{};
        std::tuple<dev_t, ino_t, std::string> file;
        if (::stat(member.c_str(), &st) == 0) {
            file = {st.st_dev, st.st_ino, {}};
        } else {
            std::error_code ec;
            const fs::path end = EndOfLinks(member);
            const fs::path canonical = fs::weakly_canonical(end, ec);
            file = {0, 0, (ec ? end.lexically_normal() : canonical).string()};
        }
        if (!seen.insert(std::move(file)).second)
            return Failed(kCannotCreate, EINVAL, member);
    }
    return std::nullopt;
}

// The order of the commit: files written in place first, as the one step that
// may still want room on the disk and is undone by copying; then the renames;
// then the devices, which cannot be taken back.
int CommitRank(Road road)
{
    switch (road) {
    case Road::InPlace: return 0;
    case Road::Rename: return 1;
    case Road::Straight: return 2;
    }
    return 1;
}

} // namespace

WriteReport ReplaceFiles(const fs::path& folder, std::span<const NamedContent> files, const WriteCall& write,
                         const LockWait& wait)
{
    const WriteCall call = write ? write : WriteCall(::write);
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

    // Declared in this order so that on a failure the pending files go first
    // (their temporary files with them), then the folder's lock, then the
    // folders that were made, which are empty again by then.
    MadeFolders made;
    LockWaiter waiter(wait);
    UniqueFd folderLock;
    if (std::optional<WriteReport> failed = LockFolder(folder, made, waiter, folderLock))
        return *failed;
    std::vector<fs::path> members;
    members.reserve(byName.size());
    for (const NamedContent* file : byName)
        members.push_back(folder / file->name);
    if (std::optional<WriteReport> failed = TwoNamesOfOneFile(members))
        return *failed;

    std::vector<std::span<const std::uint8_t>> contents;
    contents.reserve(byName.size());
    for (const NamedContent* file : byName)
        contents.emplace_back(file->bytes);
    std::vector<PendingFile> pending(byName.size());
    for (std::size_t i = 0; i < pending.size(); ++i)
        if (std::optional<WriteReport> failed =
                pending[i].prepare(members[i].string(), FilePieces(&contents[i], 1), call, waiter))
            return MemberFailed(*failed, members[i]);

    // The commit point.
    if (CaughtInterrupt())
        return Failed(kWriteFailed, EINTR, folder);

    std::vector<std::size_t> order(pending.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return CommitRank(pending[a].road()) < CommitRank(pending[b].road());
    });
    std::optional<WriteReport> failure;
    std::vector<std::size_t> committed;
    std::set<fs::path> changedFolders;
    for (const std::size_t i : order) {
        if (std::optional<WriteReport> failed = pending[i].commit(call, Commit::InSet)) {
            failure = MemberFailed(*failed, members[i]);
            break;
        }
        committed.push_back(i);
        if (fs::path changed = pending[i].renamedIn(); !changed.empty())
            changedFolders.insert(std::move(changed));
    }
    if (failure)
        for (auto it = committed.rbegin(); it != committed.rend(); ++it)
            pending[*it].undo();

    std::int64_t written = 0;
    for (const PendingFile& file : pending)
        written += file.written();
    // The temporary names go (after an exchange, with the earlier files or,
    // undone, the new ones), and with them the locks; then the folders are synced.
    pending.clear();
    for (const fs::path& changed : changedFolders)
        SyncFolder(changed);
    if (failure)
        return *failure;
    made.keep();
    return {std::int32_t(written), 0};
}

} // namespace bqw
