// A folder's files through openat2 beneath the root's descriptor.
#include "check/LocalFetch.h"

#include "check/CheckError.h"
#include "base/Exceptions.h"
#include "base/FileData.h"

#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace bqw::check {
namespace {

// Every byte except ASCII letters, digits and / - . _ ~ becomes %XX in upper-case hex, so ParseUrl
// can read the page's relative path back as a file: address. For example, "a b.png" gives
// "a%20b.png" and the byte 0xE9 gives "%E9".
std::string PercentEncoded(const std::string& path)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
            encoded += c;
        } else {
            encoded += '%';
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 15];
        }
    }
    return encoded;
}

// The file under the root, or the errno of the refusal.
int OpenBeneath(int root, const std::string& relative)
{
    open_how how{};
    // O_NONBLOCK stops a FIFO from hanging the open; fetch then refuses the FIFO as not a regular
    // file.
    how.flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    // The kernel fails any resolution that would leave root, whether by .. or by a symbolic link,
    // with EXDEV, and fails a /proc-style magic link with ELOOP.
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    long fd;
    do
        fd = syscall(SYS_openat2, root, relative.c_str(), &how, sizeof how);
    while (fd < 0 && errno == EINTR);
    return static_cast<int>(fd);
}

Fetched Refused(const Url& url, std::string error)
{
    Fetched fetched;
    fetched.url = url;
    fetched.error = std::move(error);
    return fetched;
}

} // namespace

LocalFetcher::LocalFetcher(const std::filesystem::path& page, const std::optional<std::filesystem::path>& root,
                           const CheckLimits& limits)
    : limits_(limits)
{
    std::error_code error;
    const auto pagePath = std::filesystem::canonical(page, error);
    if (error)
        throw ECheck("cannot open the page \"" + page.string() + "\": " + SystemErrorText(error.value()));
    const auto rootPath = std::filesystem::canonical(root.value_or(pagePath.parent_path()), error);
    if (error)
        throw ECheck("cannot open the root \"" + root.value_or(pagePath.parent_path()).string() +
                     "\": " + SystemErrorText(error.value()));
    // This O_PATH descriptor only anchors openat2; it is held for the fetcher's life and every
    // fetch resolves beneath it.
    root_ = UniqueFd(::open(rootPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!root_)
        throw ECheck("cannot open the root \"" + rootPath.string() + "\": " + SystemErrorText(errno));
    // With root /site and page /site/en/index.html this gives en/index.html. A page outside the
    // root gives a path starting with .., which is refused, and so is an empty result.
    const auto relative = pagePath.lexically_relative(rootPath);
    if (relative.empty() || *relative.begin() == "..")
        throw ECheck("the page \"" + page.string() + "\" is not under the root \"" + rootPath.string() + "\"");
    page_ = *ParseUrl("file:///" + PercentEncoded(relative.generic_string()));
}

Fetched LocalFetcher::fetch(const Url& url)
{
    if (url.scheme != "file" || !url.host.empty())
        return Refused(url, "is on another site, which a check of a folder does not fetch");
    const auto path = DecodedPath(url);
    if (!path)
        return Refused(url, "has a NUL byte in its path");
    // Leading slashes are dropped so the path is relative to the root descriptor: "///img/a.png"
    // gives "img/a.png". A path of slashes alone gives an empty path, refused below as a folder.
    std::string relative = path->substr(path->find_first_not_of('/') == std::string::npos ? path->size()
                                                                                           : path->find_first_not_of('/'));
    // Any .. part is refused before opening, even one like a/../b that stays inside.
    for (const auto& part : std::filesystem::path(relative))
        if (part == "..")
            return Refused(url, "leads out of the root");
    if (relative.empty() || relative.back() == '/')
        return Refused(url, "names a folder, not a file");

    const UniqueFd fd(OpenBeneath(root_.get(), relative));
    // errno is read straight after the failed open: ENOENT and ENOTDIR mean a missing step, while
    // EXDEV and ELOOP come from the RESOLVE flags.
    if (!fd) {
        if (errno == ENOENT || errno == ENOTDIR)
            return Refused(url, "not found");
        if (errno == EXDEV || errno == ELOOP)
            return Refused(url, "leads out of the root through a symbolic link; not read");
        return Refused(url, "cannot be opened: " + SystemErrorText(errno));
    }
    // fstat works on the open descriptor, so the type and size are those of the file actually
    // opened.
    struct stat status {};
    if (fstat(fd.get(), &status) != 0)
        return Refused(url, "cannot be read: " + SystemErrorText(errno));
    if (!S_ISREG(status.st_mode))
        return Refused(url, S_ISDIR(status.st_mode) ? "names a folder, not a file" : "is not a regular file");
    // The page answers only to maxPageBytes, while every other file must pass both limits. The
    // message shows the limit in whole MiB: 5242880 bytes reads as 5.
    if (static_cast<std::uint64_t>(status.st_size) > limits_.maxFileBytes && url != page_)
        return Refused(url, "is larger than " + std::to_string(limits_.maxFileBytes >> 20) + " MiB; not read");
    if (static_cast<std::uint64_t>(status.st_size) > limits_.maxPageBytes)
        return Refused(url, "is larger than " + std::to_string(limits_.maxPageBytes >> 20) + " MiB; not read");

    Fetched fetched;
    fetched.url = url;
    // The body is sized from fstat; Ended from ReadAt means the file yielded fewer bytes than
    // that.
    fetched.body.resize(static_cast<std::size_t>(status.st_size));
    const ReadOutcome read = ReadAt(fd.get(), 0, fetched.body);
    if (read.kind == ReadOutcome::Kind::Failed)
        return Refused(url, "cannot be read: " + SystemErrorText(read.error));
    if (read.kind == ReadOutcome::Kind::Ended)
        return Refused(url, "became shorter while it was read");
    fetched.found = true;
    return fetched;
}

} // namespace bqw::check
