/*
 * Writes, reads and removes a set's record in the stage folder: a header line, then one line per
 * member with its road letter, index, device, earlier and made inodes, and its name after its
 * length. WriteRecord builds the text in memory, writes and syncs record.new, renames it to record
 * and syncs the stage, so a reader finds either the earlier record or the whole new one.
 * ReadRecord gives nothing with errno set, never a partial list. StagedNew and StagedOld name each
 * member's staged files by its index.
 */
#include "icons/SetRecord.h"

#include "base/FileData.h"
#include "base/UniqueFd.h"

#include <cerrno>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace bqw {
namespace {

constexpr const char* kRecord = "record";
constexpr const char* kRecordNew = "record.new";
constexpr const char* kFirstLine = "brightquillwerk set record 1";
// A record larger than this is not one of ours.
constexpr off_t kMaxRecord = 1 << 20;

bool KnownRoad(char road)
{
    // Each letter is cast straight to MemberRoad below, so any other byte marks the record as not
    // ours.
    return road == 'R' || road == 'N' || road == 'P' || road == 'L';
}

} // namespace

std::string StagedNew(std::size_t index)
{
    return "new." + std::to_string(index);
}

std::string StagedOld(std::size_t index)
{
    return "old." + std::to_string(index);
}

int WriteRecord(int stage, const std::vector<RecordEntry>& entries)
{
    std::ostringstream text;
    text << kFirstLine << "\n";
    // The name last, after its length: a file name may hold any byte but '/' and NUL.
    for (const RecordEntry& e : entries)
        text << char(e.road) << ' ' << e.index << ' ' << std::uintmax_t(e.device) << ' ' << std::uintmax_t(e.earlier)
             << ' ' << std::uintmax_t(e.made) << ' ' << e.name.size() << ' ' << e.name << "\n";
    const std::string bytes = text.str();
    // O_TRUNC clears a record.new left by an earlier write that stopped partway.
    UniqueFd fd(::openat(stage, kRecordNew, O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd)
        return errno;
    const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    for (std::size_t done = 0; done < data.size();) {
        const ssize_t n = WriteSome(fd.get(), data.subspan(done));
        // A write of nothing would loop forever, so it counts as EIO.
        if (n <= 0)
            return n == 0 ? EIO : errno;
        done += std::size_t(n);
    }
    // Synced before the rename, so the name record never leads to content not yet on disk.
    if (::fsync(fd.get()) != 0 || fd.close() != 0)
        return errno;
    if (::renameat(stage, kRecordNew, stage, kRecord) != 0 || ::fsync(stage) != 0)
        return errno;
    return 0;
}

int RemoveRecord(int stage)
{
    // A missing record fails with ENOENT, as does any unlink failure, with its own errno.
    return ::unlinkat(stage, kRecord, 0) == 0 && ::fsync(stage) == 0 ? 0 : errno;
}

std::optional<std::vector<RecordEntry>> ReadRecord(int stage)
{
    const UniqueFd fd(::openat(stage, kRecord, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat st{};
    if (!fd || ::fstat(fd.get(), &st) != 0)
        return std::nullopt;
    // Above 1048576 bytes, or not a regular file, the content is never read.
    if (!S_ISREG(st.st_mode) || st.st_size > kMaxRecord) {
        errno = EBADMSG;
        return std::nullopt;
    }
    std::string bytes(std::size_t(st.st_size), '\0');
    const ReadOutcome read =
        ReadAt(fd.get(), 0, std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()));
    if (read.kind != ReadOutcome::Kind::Done) {
        // Ended means fewer bytes than fstat reported, taken as a damaged record.
        errno = read.kind == ReadOutcome::Kind::Ended ? EBADMSG : read.error;
        return std::nullopt;
    }
    std::istringstream text(bytes);
    std::string line;
    std::vector<RecordEntry> entries;
    if (!std::getline(text, line) || line != kFirstLine) {
        errno = EBADMSG;
        return std::nullopt;
    }
    for (char road = 0; text >> road;) {
        RecordEntry e;
        std::uintmax_t device = 0, earlier = 0, made = 0;
        std::size_t length = 0;
        // The single space is taken here, so a name "a b" (length 3) is read as exactly three
        // bytes, then the '\n' after it must follow.
        if (!KnownRoad(road) || !(text >> e.index >> device >> earlier >> made >> length) || text.get() != ' ' ||
            length > bytes.size()) {
            errno = EBADMSG;
            return std::nullopt;
        }
        e.road = MemberRoad(road);
        e.device = dev_t(device);
        e.earlier = ino_t(earlier);
        e.made = ino_t(made);
        e.name.resize(length);
        if (!text.read(e.name.data(), std::streamsize(length)) || text.get() != '\n') {
            errno = EBADMSG;
            return std::nullopt;
        }
        entries.push_back(std::move(e));
    }
    return entries;
}

} // namespace bqw
