/*
 * Wraps the POSIX calls under the file layer. OpenForReading reports the step that failed instead
 * of throwing, ReadSome and WriteSome retry after EINTR, and ReadAt and CopyContent loop until a
 * whole span is done. OpenRegularFile, ReadExactlyAt and ReadWholeFile turn these outcomes into
 * EFOpenError or EReadError.
 */
#include "base/FileData.h"

#include "base/Exceptions.h"

#include <algorithm>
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
        // errno is saved at once, before another call can change it; whether to throw is left to
        // the caller.
        file.error = errno;
    } else if (::fstat(file.fd.get(), &file.status) != 0) {
        file.failure = OpenedFile::Failure::Status;
        file.error = errno;
    }
    return file;
}

ssize_t ReadSome(int fd, std::span<std::uint8_t> out, std::optional<std::uint64_t> offset)
{
    return Uninterrupted([&] {
        // With an offset, pread and pwrite leave the descriptor's position unchanged.
        return offset ? ::pread(fd, out.data(), out.size(), off_t(*offset)) : ::read(fd, out.data(), out.size());
    });
}

ssize_t WriteSome(int fd, std::span<const std::uint8_t> data, std::optional<std::uint64_t> offset)
{
    return Uninterrupted([&] {
        return offset ? ::pwrite(fd, data.data(), data.size(), off_t(*offset)) : ::write(fd, data.data(), data.size());
    });
}

int CopyContent(int from, int to, std::uint64_t size)
{
    std::array<std::uint8_t, 65536> buffer{};
    for (std::uint64_t at = 0; at < size;) {
        // Each chunk is at most 64 KiB: a size of 150000 copies 65536, 65536 and then 18928 bytes.
        const std::span<std::uint8_t> chunk(buffer.data(), std::size_t(std::min<std::uint64_t>(buffer.size(), size - at)));
        const ReadOutcome read = ReadAt(from, at, chunk);
        // A source that ends early gives EIO, since Ended carries no errno.
        if (read.kind != ReadOutcome::Kind::Done)
            return read.kind == ReadOutcome::Kind::Ended ? EIO : read.error;
        for (std::size_t done = 0; done < chunk.size();) {
            // The write goes to the same offset as the read, so neither descriptor's position
            // matters.
            const ssize_t n = WriteSome(to, std::span<const std::uint8_t>(chunk).subspan(done), at + done);
            // A write of 0 bytes counts as EIO, so this loop cannot spin forever.
            if (n <= 0)
                return n == 0 ? EIO : errno;
            done += std::size_t(n);
        }
        at += chunk.size();
    }
    return 0;
}

ReadOutcome ReadAt(int fd, std::uint64_t offset, std::span<std::uint8_t> out)
{
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = ReadSome(fd, out.subspan(done), offset + done);
        if (n < 0)
            return {ReadOutcome::Kind::Failed, errno};
        // The file ended before out was full; the bytes read so far stay in out.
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
    // A directory can be opened for reading, so it is refused here with EISDIR; FIFOs and devices
    // get EINVAL.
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
    // Ended and Failed give the same message, and a failure's errno is dropped.
    if (ReadAt(fd, offset, out).kind != ReadOutcome::Kind::Done)
        throw EReadError("Stream read error");
}

std::vector<std::uint8_t> ReadWholeFile(const std::filesystem::path& path)
{
    std::uint64_t size = 0;
    const UniqueFd fd = OpenRegularFile(path, &size);
    std::vector<std::uint8_t> data;
    // The size from fstat only sets the first allocation. Reading goes on to the end of the file,
    // so a file that changed since then yields what is actually read.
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
