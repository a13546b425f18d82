/*
 * Keeps a per-process scratch folder that is named from a prefix, the process ID and a unique
 * suffix. Construction first removes folders whose owning process no longer runs. The folder is
 * made only when path() is first asked for, and it is made again whenever what stands at its path
 * is no longer this user's folder.
 */
#include "render/ScratchFolder.h"

#include "base/Exceptions.h"
#include "base/ScratchRoot.h"
#include "icons/WriteFailureMessage.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <utility>

namespace bqw {
namespace {

constexpr std::string_view kPrefix = "brightquillwerk-";
constexpr std::string_view kUnique = "XXXXXX";

// The process ID in a scratch folder's name, or 0 for any other name.
pid_t OwnerOf(std::string_view name)
{
    if (!name.starts_with(kPrefix))
        return 0;
    name.remove_prefix(kPrefix.size());
    const auto dash = name.find('-');
    // Exactly six characters must follow the dash: "<prefix>4242-a1B2c3" gives 4242, and a missing
    // dash, a non-number or zero gives 0.
    if (dash == std::string_view::npos || name.size() - dash - 1 != kUnique.size())
        return 0;
    pid_t pid = 0;
    const auto [end, ec] = std::from_chars(name.data(), name.data() + dash, pid);
    return ec == std::errc() && end == name.data() + dash && pid > 0 ? pid : 0;
}

bool Runs(pid_t pid)
{
    // Signal 0 only probes the process, and EPERM means it exists under another user.
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

} // namespace

void RemoveStaleScratchFolders(const std::filesystem::path& root)
{
    std::error_code ec;
    for (std::filesystem::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        const pid_t pid = OwnerOf(it->path().filename().string());
        struct stat st{};
        // lstat keeps links from being followed into removal, and errors are ignored so that the
        // sweep never stops a render.
        if (pid == 0 || pid == ::getpid() || ::lstat(it->path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
            st.st_uid != ::geteuid() || Runs(pid))
            continue;
        std::error_code ignored;
        std::filesystem::remove_all(it->path(), ignored);
    }
}

ScratchFolder::ScratchFolder(std::string icon) : icon_(std::move(icon))
{
    RemoveStaleScratchFolders(ScratchRoot());
}

ScratchFolder::~ScratchFolder()
{
    if (path_.empty())
        return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

void ScratchFolder::create()
{
    std::string pattern =
        (ScratchRoot() / (std::string(kPrefix) + std::to_string(::getpid()) + "-" + std::string(kUnique))).string();
    // mkdtemp rewrites the six X's in place, which is why pattern must be a mutable string.
    if (!::mkdtemp(pattern.data())) {
        if (icon_.empty())
            throw CreateError(pattern, errno);
        throw EFCreateError(ScratchFailureMessage(icon_, pattern, errno));
    }
    path_ = pattern;
}

const std::filesystem::path& ScratchFolder::path()
{
    // Still ours: a folder of this user's, not a link someone put in its place.
    struct stat st{};
    if (path_.empty() || ::lstat(path_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        create();
    return path_;
}

} // namespace bqw
