// Puts a set of files into one folder all at once (a website's favicons):
// either every file of the set is in place, or the folder is as it was, also
// after a SIGKILL or a power cut, once the next set has run in that folder.
//
// - The folder is made if it is missing, with its missing parents, as
//   mkdir -p makes them (0777 through the umask or the parent's default ACL);
//   when the set then fails, every folder it made is removed again (a folder
//   made by a run that is killed stays, empty). A folder path that names
//   something else than a folder is kCannotCreate, ENOTDIR.
// - The folder is opened and locked (flock) once: two sets of one folder take
//   turns. Everything after is done relative to that open folder (openat,
//   renameat2, linkat, unlinkat): a folder path that another program points
//   elsewhere meanwhile (a link swapped) changes nothing of this set.
// - Names are plain file names inside the folder: not empty, not "." or "..",
//   without '/', not the stage's name, each once; else kCannotCreate, EINVAL,
//   before anything is made.
// - Each member's name is followed from the open folder (icons/MemberLinks.h)
//   under the rule of the kernel's protected_symlinks: a link is followed only
//   when its owner is the owner of the folder that holds it, or the user
//   running; another link is refused (Refusal::UntrustedLink), so that whoever
//   can write the folder cannot lead the save to a file elsewhere. The file
//   reached is then opened, and checked on what was opened: a regular file
//   (a FIFO, a device or a socket is refused, Refusal::NotAFile; a folder is
//   EISDIR), not one of the files the caller keeps (the picture and --small's,
//   Refusal::ThePicture), and no two names leading to one file (EINVAL). It is
//   locked as icons/ReplaceFile.h locks a file, in the order of the names;
//   the wait's limit is for all the locks together.
// - Roads: a regular file with one link in the folder itself, whose owner,
//   group, mode, ACL and extended attributes a new file can keep, is replaced
//   by a new file that has all of those; any other (more than one link,
//   reached through a link, mounted over, what cannot be kept) is written in
//   place. A missing name gets a new file made as open(O_CREAT, 0666) makes
//   one (the umask, or the folder's default ACL); a dangling link gets its
//   target made, where the link leads, and stays a link. Where the file system
//   keeps no modes (fchmod refused, FAT through FUSE) the new file has the
//   mode it got.
// - The stage: a folder of this user's inside the set's folder,
//   ".brightquillwerk-set", mode 700 (icons/SetRecord.h). Preparing, file
//   after file in the order of the names, puts each new content there,
//   written and synced, and for a file written in place a copy of its earlier
//   content; a dangling link's target is an unnamed file (O_TMPFILE) where it
//   will be. Nothing the user sees has changed yet; a failure, or a caught
//   interrupt (base/Interrupts.h), removes the stage, and the folder is
//   exactly as it was.
// - The commit point: a last look for a caught interrupt, then the record of
//   what the commit will change is written and synced in the stage. After it
//   no interrupt undoes anything: the files written in place come first (the
//   one step that may still need room on the disk), then the names change:
//   each new file exchanged with its earlier one (renameat2 RENAME_EXCHANGE),
//   which then waits in the stage; where the file system refuses exchange
//   (EINVAL, FUSE), the earlier file is first kept in the stage by a second
//   link (or a rename) and the new one renamed to the name. New names are
//   renamed in, never over a file; made targets linked in.
// - A failure during the commit takes back, in reverse, what was done
//   (icons/SetRecovery.h): earlier files renamed back, new files removed,
//   files written in place given their earlier content from the stage. The
//   folder is then as it was. A run that is killed (or a power cut) during
//   the commit leaves the stage with its record; the next set in that folder
//   takes the folder back the same way, to the earlier set, before it starts.
// - In the end the folder is synced (and the folders where targets were
//   made), then the record removed: from then on the new set stands. The
//   stage goes last; what a kill leaves of it there the next run removes.
#pragma once

#include "icons/ReplaceFile.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <sys/types.h>
#include <vector>

namespace bqw {

struct NamedContent {
    std::string name;                 // a plain file name inside the folder (no '/'), e.g. "favicon.ico"
    std::vector<std::uint8_t> bytes;
};

// A file as the system knows it (its device and inode), whatever its names.
struct FileNode {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileNode&) const = default;
};

// The identity of the file at path (links followed); nothing where there is none.
std::optional<FileNode> NodeOf(const std::filesystem::path& path);

struct SetSave {
    // Files that no member may be (the picture the set is made of): a
    // member that is one of them is refused (Refusal::ThePicture), checked
    // on the file that was opened.
    std::span<const FileNode> keep;
    SaveCalls calls;
    LockWait wait;
};

// Writes every file into folder all at once. The result is the bytes written
// in all (the sum of the sizes, at most 2^31 - 1, else kCannotCreate with
// EFBIG before anything is made), or kCannotCreate, kWriteFailed (EINTR for a
// caught interrupt) or kLockTimedOut with systemError the errno, refusal why
// a member was refused, failedFile what failed (the folder, a folder of its
// path that could not be made, a member, or the stage that an earlier run
// left and that cannot be taken back) and destination the same, which a
// message names first: WriteFailureMessage(report.destination, report).
WriteReport ReplaceFiles(const std::filesystem::path& folder, std::span<const NamedContent> files, const SetSave& how);

// The same, keeping no file but those of the rules.
WriteReport ReplaceFiles(const std::filesystem::path& folder, std::span<const NamedContent> files,
                         const WriteCall& write = {}, const LockWait& wait = {});

} // namespace bqw
