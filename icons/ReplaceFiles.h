// Puts a set of files into one folder all at once (a website's favicons):
// either every file of the set is in place, or the folder is as it was.
//
// - The folder is made if it is missing, with its missing parents, as
//   mkdir -p makes them (0777 through the umask or the parent's default ACL);
//   when the set then fails, every folder it made is removed again. A folder
//   path that names something else than a folder is kCannotCreate, ENOTDIR.
// - Names are plain file names inside the folder: not empty, not "." or "..",
//   without '/', each once, and no two of them may lead to one file (through
//   links); else kCannotCreate, EINVAL, before anything is made.
// - Each file follows the rules of icons/ReplaceFile.h: its road (a rename
//   keeping mode, owner, ACL and attributes; in place for several links, an
//   owner that cannot be kept, a folder that takes no new file; straight into
//   a device or FIFO), links followed, new files made as touch makes them.
// - Locks: the folder itself first, so that two sets of one folder take
//   turns, new files included; then every existing file of the set, in the
//   order of the names, each as ReplaceFile locks it, and each new file from
//   its making. All are held until the commit ends; the wait's limit is for
//   all of them together. (Sets of different folders whose links cross into
//   the same files in opposite orders can meet; the limit ends that wait.)
// - Preparing, file after file in the order of the names: each new content is
//   written and synced in a hidden temporary file beside its file
//   (".NAME.XXXXXX"), or, for a file written in place, its earlier content is
//   kept aside in the scratch root, or a device is opened. Nothing the user
//   sees has changed yet; a failure, or a caught interrupt (graphics/
//   Interrupts.h), removes what was made, and the folder is exactly as it was.
// - The commit point: once every file is prepared, a last look for a caught
//   interrupt. After it no interrupt undoes anything: the files written in
//   place come first (the one step that may still need room on the disk),
//   then the renames, each an exchange (renameat2 RENAME_EXCHANGE) that
//   leaves the earlier file under the temporary name, then the devices, whose
//   bytes cannot be taken back. The exception is a write into a device or
//   FIFO, which a caught interrupt still stops (a FIFO whose reader stops
//   would hold the save for ever): it fails as any write does. A file whose
//   rename is refused because a file is mounted over it (EBUSY, EXDEV) is
//   written in place there and then, its earlier content kept aside first.
// - A failure during the commit undoes, in reverse, what was done: exchanges
//   are swapped back, new files removed, files written in place get their
//   earlier content again; the folder is then as it was, but for bytes that
//   went into a device. Where the file system refuses exchange (EINVAL), a
//   file is renamed over its earlier one, which is then gone: a later failure
//   of the commit leaves such files new, and is reported all the same. With
//   the writes in place first, all that can still fail after a rename is
//   another rename, or a device.
// - In the end the temporary names go (after exchanges they hold the earlier
//   files) and each folder that changed is synced, so that a power cut after
//   the save leaves the new set. A power cut during the commit may leave part
//   of each, and one (or SIGKILL) before the end a hidden temporary file.
#pragma once

#include "icons/ReplaceFile.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace bqw {

struct NamedContent {
    std::string name;                 // a plain file name inside the folder (no '/'), e.g. "favicon.ico"
    std::vector<std::uint8_t> bytes;
};

// Writes every file into folder all at once. The result is the bytes written
// in all (the sum of the sizes, at most 2^31 - 1, else kCannotCreate with
// EFBIG before anything is made), or kCannotCreate, kWriteFailed (EINTR for a
// caught interrupt) or kLockTimedOut with systemError the errno, failedFile
// what failed (the folder, a folder of its path that could not be made, a
// member, or the scratch root) and destination the folder or member that a
// message names first: WriteFailureMessage(report.destination, report).
WriteReport ReplaceFiles(const std::filesystem::path& folder, std::span<const NamedContent> files,
                         const WriteCall& write = {}, const LockWait& wait = {});

} // namespace bqw
