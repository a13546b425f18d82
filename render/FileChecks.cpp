/*
 * Compares files by device and inode, so that two paths, or a path and standard output, count as
 * one file when they reach the same file; the comparison is used to refuse writing an icon over
 * its own picture.
 */
#include "render/FileChecks.h"

#include "base/Exceptions.h"
#include "icons/WriteFailureMessage.h"

#include <sys/stat.h>
#include <unistd.h>

namespace bqw {

bool NamesExistingFile(const std::string& text)
{
    struct stat st{};
    return !text.empty() && ::stat(text.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string NotAnExistingFileMessage(const std::string& text)
{
    return "\"" + text + "\" is not an existing file";
}

namespace {

bool Same(const struct stat& a, const struct stat& b)
{
    // Device and inode together identify a file, so two different paths to one file compare equal.
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b)
{
    struct stat sa{}, sb{};
    // A path that stat cannot read, such as a destination not yet made, is never the same file.
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && Same(sa, sb);
}

bool IsStandardOutput(const std::filesystem::path& path)
{
    struct stat out{}, named{};
    // fstat on descriptor 1 catches a path that names the file standard output is redirected into.
    return ::fstat(STDOUT_FILENO, &out) == 0 && ::stat(path.c_str(), &named) == 0 && Same(out, named);
}

void RefuseToWriteOverThePicture(const std::filesystem::path& picture, const std::filesystem::path& destination)
{
    if (SameFile(picture, destination))
        throw EInvalidOperation(CannotWriteIconTo(destination.string()) + ": " +
                                std::string(RefusalReason(Refusal::ThePicture)));
}

} // namespace bqw
