// The intent record of a set's save: what the save is about to change in the
// set's folder, written and synced before the first member changes, so that a
// run that a SIGKILL or a power cut ends can be taken back by the next run in
// that folder (icons/SetRecovery.h).
//
// It lives in the stage, a folder of this user's in the set's folder,
// ".brightquillwerk-set" (mode 700, so that no web server serves what it
// holds), beside the new contents "new.N" and the earlier contents "old.N"
// of the member whose index in the order of the names is N. The record is
// "record": written as "record.new", synced, then renamed, so that it is
// whole or absent.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace bqw {

constexpr const char* kStageName = ".brightquillwerk-set";

// How a member changes, and so how it is taken back.
enum class MemberRoad : char {
    Exchange = 'R',        // new.N exchanged with the earlier file (or renamed over it, the earlier kept as old.N)
    New = 'N',             // new.N renamed to a name that was free
    InPlace = 'P',         // the earlier file written over, its content kept as old.N
    MadeThroughLink = 'L', // a dangling link's target made elsewhere (an unnamed file, linked in)
};

struct RecordEntry {
    MemberRoad road = MemberRoad::New;
    std::size_t index = 0;
    std::string name;     // the member's name in the set's folder
    dev_t device = 0;     // of the files below
    ino_t earlier = 0;    // the earlier file (Exchange, InPlace)
    ino_t made = 0;       // the new file (Exchange, New, MadeThroughLink)
    bool operator==(const RecordEntry&) const = default;
};

std::string StagedNew(std::size_t index);
std::string StagedOld(std::size_t index);

// Writes the record into the stage and syncs it: 0 or errno.
int WriteRecord(int stage, const std::vector<RecordEntry>& entries);

// Removes the record and syncs the stage: 0 or errno. From then on what the
// stage holds is of no use to anyone.
int RemoveRecord(int stage);

// The stage's record; nothing when there is none (errno ENOENT) or it cannot
// be read or understood (another errno; EBADMSG for what this program did
// not write).
std::optional<std::vector<RecordEntry>> ReadRecord(int stage);

} // namespace bqw
