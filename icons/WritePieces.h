// A file's new content written through the save's write call, in chunks with
// a look for a caught interrupt before each, and made durable.
#pragma once

#include "base/UniqueFd.h"
#include "icons/ReplaceFile.h"

#include <cstdint>

namespace bqw {

// Writes every piece where fd stands, going on after short writes; 0, or the
// errno of the failure (EIO for a write of nothing, EINTR for a caught
// interrupt, looked for before each chunk where stopOnInterrupt says so).
int WriteAll(const WriteCall& write, int fd, FilePieces pieces, std::int64_t& written, bool stopOnInterrupt = true);

// Data reaches the disk: 0 or errno. Devices and FIFOs, which hold none, say EINVAL.
int Sync(int fd);

// Writes the pieces into the file, syncs and closes it: the first errno of
// the three, or 0.
int WriteSyncAndClose(const WriteCall& write, UniqueFd& fd, FilePieces pieces, std::int64_t& written);

} // namespace bqw
