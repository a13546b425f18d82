#include "icons/ReplaceFile.h"

#include "base/Interrupts.h"
#include "icons/LockWaiter.h"
#include "icons/PendingFile.h"
#include "icons/WritePieces.h"

#include <cerrno>
#include <filesystem>
#include <optional>
#include <unistd.h>

namespace bqw {

WriteReport ReplaceFile(const std::string& fileName, FilePieces pieces, const SaveCalls& given, const LockWait& wait)
{
    const SaveCalls calls = given.withDefaults();
    LockWaiter waiter(wait);
    PendingFile file;
    if (std::optional<WriteReport> failed = file.prepare(fileName, pieces, calls, waiter))
        return *failed;
    // The last moment at which an interrupt can still undo a rename; a write
    // in place or straight looks for one before each of its chunks.
    if (CaughtInterrupt())
        return {kWriteFailed, EINTR};
    if (std::optional<WriteReport> failed = file.commit())
        return *failed;
    const std::filesystem::path folder = file.renamedIn();
    if (!folder.empty())
        SyncFolder(folder);
    return {std::int32_t(file.written()), 0};
}

WriteReport ReplaceFile(const std::string& fileName, FilePieces pieces, const WriteCall& write, const LockWait& wait)
{
    SaveCalls calls;
    calls.write = write;
    return ReplaceFile(fileName, pieces, calls, wait);
}

WriteReport WriteToDescriptor(int fd, FilePieces pieces, const WriteCall& write)
{
    std::int64_t written = 0;
    if (const int error = WriteAll(write ? write : WriteCall(::write), fd, pieces, written))
        return {kWriteFailed, error};
    return {std::int32_t(written), 0};
}

} // namespace bqw
