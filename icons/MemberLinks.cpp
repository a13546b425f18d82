/*
 * Resolves a name one part at a time from an open folder, keeping a queue of the parts still to
 * walk. Each part is opened with O_PATH and O_NOFOLLOW relative to the current folder's
 * descriptor, so no path is looked up again. A link's owner is checked and its target's parts are
 * put in front of the queue. The walk ends at a missing last part, at an existing non-folder, or
 * with a report from Refused.
 */
#include "icons/MemberLinks.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <deque>
#include <fcntl.h>
#include <unistd.h>

namespace bqw {
namespace {

// Links followed before the chain counts as a loop, as the kernel's limit.
constexpr int kMaxLinks = 40;

// The names of a link's target, in order ("" and "." are skipped when walked).
void PutFirst(const std::string& target, std::deque<std::string>& rest)
{
    // "a/b/" splits into "a", "b" and "", and goes before what was left: with rest {"z"}, the
    // queue becomes {"a", "b", "", "z"}.
    std::deque<std::string> parts;
    std::size_t start = 0;
    for (std::size_t slash; (slash = target.find('/', start)) != std::string::npos; start = slash + 1)
        parts.push_back(target.substr(start, slash - start));
    parts.push_back(target.substr(start));
    rest.insert(rest.begin(), parts.begin(), parts.end());
}

WriteReport Refused(int error, Refusal refusal = Refusal::None)
{
    return {kCannotCreate, error, {}, {}, refusal};
}

} // namespace

std::optional<WriteReport> ResolveName(int folder, const std::string& name, ResolvedName& resolved)
{
    UniqueFd dir(::openat(folder, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!dir)
        return Refused(errno);
    std::deque<std::string> rest{name};
    int links = 0;
    while (!rest.empty()) {
        const std::string part = std::move(rest.front());
        rest.pop_front();
        if (part.empty() || part == ".")
            continue;
        UniqueFd fd(::openat(dir.get(), part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!fd) {
            // Only the last part may be missing; a missing folder on the way is refused.
            if (errno != ENOENT || !rest.empty())
                return Refused(errno);
            resolved.parent = std::move(dir);
            resolved.last = part;
            resolved.exists = false;
            return std::nullopt;
        }
        struct stat st{};
        if (::fstat(fd.get(), &st) != 0)
            return Refused(errno);
        if (S_ISLNK(st.st_mode)) {
            struct stat holder{};
            if (++links > kMaxLinks)
                return Refused(ELOOP);
            if (::fstat(dir.get(), &holder) != 0)
                return Refused(errno);
            // Here dir is still the folder that holds the link, so holder is that folder's status.
            if (st.st_uid != holder.st_uid && st.st_uid != ::geteuid())
                return Refused(EACCES, Refusal::UntrustedLink);
            // The link that was looked at, not whatever has its name by now.
            char target[PATH_MAX];
            const ssize_t n = ::readlinkat(fd.get(), "", target, sizeof target);
            // A target that fills the whole buffer may have been cut short, so it is refused as
            // too long.
            if (n < 0 || n == ssize_t(sizeof target))
                return Refused(n < 0 ? errno : ENAMETOOLONG);
            const std::string text(target, std::size_t(n));
            // A relative target is walked from dir, the link's own folder; an absolute one starts
            // again at the root.
            if (text.starts_with('/')) {
                dir = UniqueFd(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
                if (!dir)
                    return Refused(errno);
            }
            resolved.throughLink = true;
            PutFirst(text, rest);
            continue;
        }
        // A trailing "/" or "/." leaves only empty or "." parts; "icon.png/" naming a regular file
        // is then refused with ENOTDIR.
        if (rest.empty() || std::all_of(rest.begin(), rest.end(), [](const std::string& p) { return p.empty() || p == "."; })) {
            if (S_ISDIR(st.st_mode))
                return Refused(EISDIR);
            if (!rest.empty() && !S_ISDIR(st.st_mode))
                return Refused(ENOTDIR);
            resolved.parent = std::move(dir);
            resolved.last = part;
            resolved.exists = true;
            resolved.st = st;
            return std::nullopt;
        }
        if (!S_ISDIR(st.st_mode))
            return Refused(ENOTDIR);
        dir = std::move(fd);
    }
    // The name ends in the folder it started from, or one on the way.
    return Refused(EISDIR);
}

} // namespace bqw
