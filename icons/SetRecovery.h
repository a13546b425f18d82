// Taking a set's save back, member by member, from its record
// (icons/SetRecord.h): the same steps undo a commit that failed and the
// commit of a run that a SIGKILL or a power cut ended, which the next run in
// that folder finds as the stage it left.
//
// Each step looks at what is there now, by the files' identities, and does
// only what is still to be done, so that it can itself be cut off and made
// again: an earlier file found in the stage is renamed back over its name, a
// new file that took a free name is removed, a file written in place gets its
// earlier content back from old.N.
#pragma once

#include "icons/ReplaceFile.h"
#include "icons/SaveCalls.h"
#include "icons/SetRecord.h"

#include <optional>

namespace bqw {

// Takes one member back as it was: 0, or the errno of the step that failed.
int RollBack(int folder, int stage, const RecordEntry& entry, const SaveCalls& calls);

// Removes everything in the stage, then the stage itself, and syncs the
// folder: 0 or errno.
int ClearStage(int folder, int stage);

// What a set's save left in folder (locked, open): with a record, every member
// taken back, the record removed once that is durable; then the stage goes.
// Nothing when the folder has no stage or is whole again; else the failure,
// which names the stage (kCannotCreate: EEXIST for a stage that is not this
// user's folder, EBADMSG for a record this program did not write).
std::optional<WriteReport> RecoverStage(int folder, const SaveCalls& calls);

} // namespace bqw
