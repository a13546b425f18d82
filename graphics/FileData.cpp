/*
 * Reads a whole regular file into memory, refusing directories and other non-regular files before
 * any read.
 */
#include "graphics/FileData.h"

#include "graphics/Exceptions.h"
#include "graphics/UniqueFd.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bqw {

std::vector<std::uint8_t> ReadWholeFile(const std::filesystem::path& path)
{
    // O_NONBLOCK so that opening a FIFO returns at once; fstat then refuses it.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd)
        throw OpenError(path.string(), errno);
    struct stat st{};
    if (::fstat(fd.get(), &st) != 0)
        throw OpenError(path.string(), errno);
    if (S_ISDIR(st.st_mode))
        throw OpenError(path.string(), EISDIR);
    if (!S_ISREG(st.st_mode))
        throw OpenError(path.string(), EINVAL);

    std::vector<std::uint8_t> data;
    // The size only sizes the first allocation. The loop reads until read returns 0, so the result
    // holds what the file held then, whether more or less than st_size.
    data.reserve(std::size_t(st.st_size));
    std::uint8_t chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
        // An interrupted read is retried. Any other failure is reported as an open error with the
        // system's reason.
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw OpenError(path.string(), errno);
        }
        if (n == 0)
            break;
        data.insert(data.end(), chunk, chunk + n);
    }
    return data;
}

} // namespace bqw
