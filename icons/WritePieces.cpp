#include "icons/WritePieces.h"

#include "base/Interrupts.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace bqw {
namespace {

// Writes go in chunks of at most this size, with a look for an interrupt
// before each.
constexpr std::size_t kChunk = std::size_t(1) << 20;

} // namespace

int WriteAll(const WriteCall& write, int fd, FilePieces pieces, std::int64_t& written, bool stopOnInterrupt)
{
    for (const std::span<const std::uint8_t> piece : pieces) {
        std::size_t done = 0;
        while (done < piece.size()) {
            if (stopOnInterrupt && CaughtInterrupt())
                return EINTR;
            // Not base/FileData's Uninterrupted: a write that a signal
            // interrupts (a FIFO whose reader stopped) goes back to the look
            // for a caught interrupt above, which ends it.
            const ssize_t n = write(fd, piece.data() + done, std::min(piece.size() - done, kChunk));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return n == 0 ? EIO : errno;
            done += std::size_t(n);
            written += n;
        }
    }
    return 0;
}

int Sync(int fd)
{
    return ::fsync(fd) != 0 && errno != EINVAL && errno != EROFS ? errno : 0;
}

int WriteSyncAndClose(const WriteCall& write, UniqueFd& fd, FilePieces pieces, std::int64_t& written)
{
    int error = WriteAll(write, fd.get(), pieces, written);
    // A full disk may show only when the data reaches it.
    if (!error)
        error = Sync(fd.get());
    if (fd.close() != 0 && !error)
        error = errno;
    return error;
}

} // namespace bqw
