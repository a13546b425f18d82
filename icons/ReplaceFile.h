// Puts new content at a path as a careful editor saves: a failed write never
// harms what stood there, and what the user had is kept.
//
// - A regular file is first opened and locked (flock): two saves of the same
//   file take turns, and everything below is decided from the file as it is
//   once the lock is held. A save that waits tells its caller after
//   kLockNotice and gives up after the wait's limit (kLockTimedOut).
// - A regular file with one link, whose owner, group, mode, ACL and extended
//   attributes (SELinux label included) the new file can keep, in a folder
//   where a file can be made, is replaced by rename: the content goes into a
//   hidden temporary file beside it (".NAME.XXXXXX", with all of those), which
//   is synced and renamed over it; then the folder is synced, so that a power
//   cut leaves the earlier file or the new one, never a missing or empty one.
//   A failure removes the temporary file; a SIGKILL before the rename leaves
//   it (a set leaves nothing: icons/ReplaceFiles.h). Where the file system
//   keeps no modes (fchmod refused with EPERM, FAT through FUSE) the new file
//   has the mode it got, and the file is still replaced by rename.
// - Any other regular file (more than one link, an owner or an attribute that
//   cannot be kept, a folder that cannot take a new file, a file mounted over
//   the destination) is written in place: its earlier content is first copied
//   into an unnamed file in the scratch root, and put back when a write fails.
//   It is truncated only when the new content is shorter.
// - A path that names no file gets a new one by rename, made as
//   open(O_CREAT, 0666) makes a file: the umask, or the folder's default ACL.
// - Symbolic links are followed to the file they end in and stay links; a
//   dangling one has its target made.
// - A device or a FIFO is written straight into, never replaced. A FIFO that no
//   one reads fails at once ("No such device or address").
// - A caught interrupt (base/Interrupts.h) stops the writing between two
//   chunks, and the wait for the lock, as a failed write with EINTR. The rename
//   (or, in place, the last write's sync) is the commit point: once it is
//   done, the save reports success whatever is caught afterwards.
//
// The phases of a save (prepare, commit) are icons/PendingFile.h's; a set of
// files that one folder takes all at once is icons/ReplaceFiles.h's, which
// refuses FIFOs and devices as members.
#pragma once

#include "icons/ResultCodes.h"
#include "icons/SaveCalls.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>

namespace bqw {

// How long a save waits for another one that holds the file before it says so,
// and before it gives up.
constexpr std::chrono::seconds kLockNotice{1};
constexpr std::chrono::seconds kLockGiveUp{30};

struct LockWait {
    std::function<void()> waiting; // called once, when the wait reaches kLockNotice
    std::chrono::milliseconds limit = kLockGiveUp;
};

// Why a set's member was refused before anything was written (result
// kCannotCreate): a fact about what the member is, where no system call failed.
enum class Refusal {
    None,
    NotAFile,      // a FIFO, a device or a socket (systemError EINVAL)
    ThePicture,    // the picture the set is made of, or --small's (EEXIST)
    UntrustedLink, // a link whose owner is neither the folder's owner nor this user (EACCES)
};

// The reason a message gives for a refusal, after "Cannot write the icon to
// "FILE": " (ThePicture) or "Cannot create file "FILE". " (the others); empty
// for None.
constexpr std::string_view RefusalReason(Refusal refusal)
{
    switch (refusal) {
    case Refusal::None: return {};
    case Refusal::NotAFile: return "It is a FIFO or a device, not a file; a set's files must be files";
    case Refusal::ThePicture: return "it is the picture itself";
    case Refusal::UntrustedLink:
        return "It is a symbolic link owned by neither the folder's owner nor this user, which is not followed";
    }
    return {};
}

struct WriteReport {
    WriteReport(std::int32_t result_ = 0, int systemError_ = 0, std::string failedFile_ = {},
                std::string destination_ = {}, Refusal refusal_ = Refusal::None)
        : result(result_), systemError(systemError_), failedFile(std::move(failedFile_)),
          destination(std::move(destination_)), refusal(refusal_)
    {
    }

    std::int32_t result;   // bytes written, or a negative code
    int systemError;       // errno behind kCannotCreate or kWriteFailed
    // The file that failed when it is not the destination: the scratch root,
    // where the earlier content of a file written in place is kept. A set
    // (ReplaceFiles) names whatever failed here: its folder, a member or the
    // scratch root.
    std::string failedFile;
    // A set's folder or member whose save failed, which a message names
    // first; the same as failedFile unless that is the scratch root. Empty
    // from ReplaceFile, whose caller knows its file.
    std::string destination;
    Refusal refusal;
};

// A file's content as the pieces that are written one after another.
using FilePieces = std::span<const std::span<const std::uint8_t>>;

// Writes pieces as the new content of the file at fileName. Returns the bytes
// written (the caller keeps them below 2^31), kCannotCreate when nothing could
// be started (a folder at the path, a file that may not be written, a missing
// folder), kWriteFailed when a write failed, or kLockTimedOut; the earlier file
// is then as it was.
WriteReport ReplaceFile(const std::string& fileName, FilePieces pieces, const WriteCall& write = {},
                        const LockWait& wait = {});
// The same with other system calls in place of the save's own (tests).
WriteReport ReplaceFile(const std::string& fileName, FilePieces pieces, const SaveCalls& calls, const LockWait& wait);

// Writes pieces to a descriptor that is already open (standard output in a
// pipeline): the bytes written, or kWriteFailed with the reason.
WriteReport WriteToDescriptor(int fd, FilePieces pieces, const WriteCall& write = {});

} // namespace bqw
