// The save of one file (icons/ReplaceFile.h) in two phases. A PendingFile is
//
// 1. prepared: opened and locked, its road decided from the file as the lock
//    finds it, and made ready: the new content written and synced in a hidden
//    temporary file beside it (the rename road), the earlier content kept
//    aside in the scratch root (in place), or the device or FIFO opened
//    (straight). Nothing the user sees has changed yet.
// 2. committed: renamed into place, or written in place, or written straight.
//
// Whatever it still holds goes with it: the temporary file, the content kept
// aside, the locks. The roads themselves are described in icons/ReplaceFile.h;
// a set's members are icons/SetMember.h's.
#pragma once

#include "icons/ReplaceFile.h"
#include "icons/SaveCalls.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace bqw {

class LockWaiter;

// Times a save starts over when the name it locked has moved to another file
// or folder meanwhile (another save renamed its new file into place).
constexpr int kMaxAttempts = 16;

class PendingFile {
public:
    PendingFile();
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // Prepares the save of pieces (which must live until the commit) to the
    // file at fileName: nothing, or the failure, of which nothing then stays.
    // Takes the file's lock through waiter; calls must have its defaults.
    std::optional<WriteReport> prepare(const std::string& fileName, FilePieces pieces, const SaveCalls& calls,
                                       LockWaiter& waiter);

    // Puts the prepared file in place: nothing, or the failure. A failed write
    // in place has put the earlier content back; a failed rename changed
    // nothing. The rename (or, in place, the last write's sync) is the commit
    // point; a write in place still stops at a caught interrupt before it.
    std::optional<WriteReport> commit();

    // The bytes written, once it is committed.
    std::int64_t written() const;
    // The folder whose entries the commit changed, to be synced once the
    // save ends; empty where it renamed nothing.
    std::filesystem::path renamedIn() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Where a chain of symbolic links ends, for a path that names no file.
std::filesystem::path EndOfLinks(std::filesystem::path path);

// A rename is durable only once the folder that holds it is synced. The new
// file is in place by then, so a failure here is not the write's.
void SyncFolder(const std::filesystem::path& folder);

} // namespace bqw
