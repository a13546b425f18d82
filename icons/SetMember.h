// One member of a set (icons/ReplaceFiles.h), from its name in the set's open
// folder to its new content in place. A SetMember is
//
// 1. opened: its name followed under the link rule (icons/MemberLinks.h), the
//    file it leads to checked (a regular file, not one the save must keep)
//    on the descriptor that was opened, locked, and its road decided;
// 2. prepared: its new content written and synced in the stage (new.N), or
//    in an unnamed file beside a dangling link's target, or, for a write in
//    place, its earlier content copied to the stage (old.N) and synced;
// 3. committed, once the record is written: exchanged, renamed, linked in or
//    written in place. Taking it back is icons/SetRecovery.h's, from entry().
#pragma once

#include "base/UniqueFd.h"
#include "icons/MemberLinks.h"
#include "icons/ReplaceFiles.h"
#include "icons/SetRecord.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <tuple>

namespace bqw {

class LockWaiter;

class SetMember {
public:
    SetMember(std::string name, std::size_t index, std::span<const std::uint8_t> bytes);

    // Nothing, or the failure: a refusal (WriteReport::refusal), a file that
    // cannot be opened.
    std::optional<WriteReport> open(int folder, std::span<const FileNode> keep);
    // Takes the lock of the file opened, once no two members lead to one
    // file; opens the name again where another save put a new file there
    // while this one waited. Nothing, or the failure.
    std::optional<WriteReport> lock(int folder, std::span<const FileNode> keep, LockWaiter& waiter);
    // The file the name leads to, so that no two members lead to one: an
    // existing file's device and inode, a missing one's folder and name.
    std::tuple<dev_t, ino_t, std::string> file() const;

    std::optional<WriteReport> prepare(int stage, const SaveCalls& calls);
    RecordEntry entry() const;
    // A failed commit leaves the member for RollBack.
    std::optional<WriteReport> commit(int folder, int stage, const SaveCalls& calls);

    MemberRoad road() const { return road_; }
    std::int64_t written() const { return written_; }
    // The folder, outside the set's, whose entries the commit changed (a
    // dangling link's target made), to be synced; -1 for none.
    int changedFolder() const;

private:
    std::optional<WriteReport> openOnce(int folder, std::span<const FileNode> keep, bool& moved);
    std::optional<WriteReport> keepEarlier(int stage);
    std::optional<WriteReport> writeStaged(UniqueFd fd, const SaveCalls& calls);

    std::string name_;
    std::size_t index_;
    std::span<const std::uint8_t> bytes_;
    ResolvedName resolved_;
    MemberRoad road_ = MemberRoad::New;
    UniqueFd file_;          // the existing file, open and locked
    bool readable_ = false;  // opened for reading too: its content can be kept
    struct stat st_{};       // its status once locked
    UniqueFd made_;          // the new file, open and locked
    struct stat madeSt_{};
    std::int64_t written_ = 0;
};

} // namespace bqw
