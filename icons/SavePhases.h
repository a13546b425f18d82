// The phases of a save, shared by the one file of icons/ReplaceFile.h and the
// set of icons/ReplaceFiles.h. A PendingFile is
//
// 1. prepared: opened and locked, its road decided from the file as the lock
//    finds it, and made ready: the new content written and synced in a hidden
//    temporary file beside it (the rename road), the earlier content kept
//    aside in the scratch root (in place), or the device or FIFO opened
//    (straight). Nothing the user sees has changed yet.
// 2. committed: renamed into place, or written in place, or written straight.
// 3. left as it is, or undone: a rename swapped back or a new file removed,
//    the earlier content put back in place.
//
// Whatever it still holds goes with it: the temporary file (or, after an
// exchange, the earlier file under the temporary name), the content kept
// aside, the locks. The roads themselves are described in icons/ReplaceFile.h.
#pragma once

#include "icons/ReplaceFile.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace bqw {

// Times a save starts over when the name it locked has moved to another file
// or folder meanwhile (another save renamed its new file into place).
constexpr int kMaxAttempts = 16;

// Takes the locks of one save (one file, or a set's folder and files), each
// waiting while another holds it: at most the wait's limit in all, however
// many locks and however often the save starts over; the notice comes once.
class LockWaiter {
public:
    explicit LockWaiter(const LockWait& wait);

    // Nothing once the lock is held (or the file system has none), else the
    // failure: kLockTimedOut, or kWriteFailed with EINTR for a caught interrupt.
    std::optional<WriteReport> lock(int fd);

private:
    const LockWait& wait_;
    std::chrono::steady_clock::time_point start_;
    bool told_ = false;
};

// How a pending file is committed.
enum class Commit {
    // A file saved alone: a plain rename, after which nothing is undone, and a
    // write in place still stops at a caught interrupt (it is its own commit
    // point, with its last write's sync).
    Alone,
    // A member of a set, after the set's commit point: the new file is
    // exchanged with the earlier one (renameat2 RENAME_EXCHANGE), which stays
    // under the temporary name until the end so that undo can swap them back
    // (a plain rename where the file system refuses exchange); a write in
    // place goes on past a caught interrupt.
    InSet,
};

enum class Road {
    Rename,   // a new file, renamed into place
    InPlace,  // the earlier file written over, its content kept aside
    Straight, // a device or FIFO, written into
};

class PendingFile {
public:
    PendingFile();
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // Prepares the save of pieces (which must live until the commit) to the
    // file at fileName: nothing, or the failure, of which nothing then stays.
    // Writes through write, which must be set, and takes the file's lock
    // through waiter.
    std::optional<WriteReport> prepare(const std::string& fileName, FilePieces pieces, const WriteCall& write,
                                       LockWaiter& waiter);

    // Puts the prepared file in place: nothing, or the failure. A failed write
    // in place has put the earlier content back; a failed rename changed nothing.
    std::optional<WriteReport> commit(const WriteCall& write, Commit how);

    // Takes a successful commit back as far as it can: an exchange is swapped
    // back, a new file is removed, a file written in place gets its earlier
    // content again. A plain rename over an earlier file (where exchange was
    // refused) and a write straight into a device stay as they are.
    void undo();

    Road road() const;
    // The bytes written by the prepared road, once it is committed.
    std::int64_t written() const;
    // The folder whose entries the commit changed, to be synced once the
    // save ends; empty where it renamed nothing.
    std::filesystem::path renamedIn() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Writes every piece, going on after short writes; 0, or the errno of the
// failure (EIO for a write of nothing, EINTR for a caught interrupt, looked
// for before each chunk where stopOnInterrupt says so).
int WriteAll(const WriteCall& write, int fd, FilePieces pieces, std::int64_t& written, bool stopOnInterrupt = true);

// Where a chain of symbolic links ends, for a path that names no file.
std::filesystem::path EndOfLinks(std::filesystem::path path);

// A rename is durable only once the folder that holds it is synced. The new
// file is in place by then, so a failure here is not the write's.
void SyncFolder(const std::filesystem::path& folder);

} // namespace bqw
