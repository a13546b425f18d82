#include "base/FileData.h"

#include "base/Exceptions.h"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bqw {

OpenedFile OpenForReading(const std::filesystem::path& path)
{
    OpenedFile file;
    // O_NONBLOCK so that opening a FIFO returns at once; it changes nothing
    // for regular files.
    file.fd = UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!file.fd) {
        file.failure = OpenedFile::Failure::Open;
        file.error = errno;
    } else if (::fstat(file.fd.get(), &file.status) != 0) {
        file.failure = OpenedFile::Failure::Status;
        file.error = errno;
    }
    return file;
}

ssize_t ReadSome(int fd, std::span<std::uint8_t> out, std::optional<std::uint64_t> offset)
{
    for (;;) {
        const ssize_t n = offset ? ::pread(fd, out.data(), out.size(), off_t(*offset)) : ::read(fd, out.data(), out.size());
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

ReadOutcome ReadAt(int fd, std::uint64_t offset, std::span<std::uint8_t> out)
{
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = ReadSome(fd, out.subspan(done), offset + done);
        if (n < 0)
            return {ReadOutcome::Kind::Failed, errno};
        if (n == 0)
            return {ReadOutcome::Kind::Ended, 0};
        done += std::size_t(n);
    }
    return {};
}

UniqueFd OpenRegularFile(const std::filesystem::path& path, std::uint64_t* size)
{
    OpenedFile file = OpenForReading(path);
    if (file.failure != OpenedFile::Failure::None)
        throw OpenError(path.string(), file.error);
    const struct stat& st = file.status;
    UniqueFd fd = std::move(file.fd);
    if (S_ISDIR(st.st_mode))
        throw OpenError(path.string(), EISDIR);
    if (!S_ISREG(st.st_mode))
        throw OpenError(path.string(), EINVAL);
    if (size)
        *size = std::uint64_t(st.st_size);
    return fd;
}

void ReadExactlyAt(int fd, std::uint64_t offset, std::span<std::uint8_t> out)
{
    if (ReadAt(fd, offset, out).kind != ReadOutcome::Kind::Done)
        throw EReadError("Stream read error");
}

std::vector<std::uint8_t> ReadWholeFile(const std::filesystem::path& path)
{
    std::uint64_t size = 0;
    const UniqueFd fd = OpenRegularFile(path, &size);
    std::vector<std::uint8_t> data;
    data.reserve(std::size_t(size));
    std::array<std::uint8_t, 65536> chunk;
    for (;;) {
        const ssize_t n = ReadSome(fd.get(), chunk);
        if (n < 0)
            throw OpenError(path.string(), errno);
        if (n == 0)
            break;
        data.insert(data.end(), chunk.begin(), chunk.begin() + n);
    }
    return data;
}

} // namespace bqw
