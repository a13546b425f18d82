#include "icons/FileAttributes.h"

#include <acl/libacl.h>
#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <sys/acl.h>
#include <sys/xattr.h>
#include <type_traits>
#include <unistd.h>
#include <vector>

namespace bqw {
namespace {

// An extended attribute's value, or a list of names (name nullptr); nothing,
// with errno, when it cannot be read.
std::optional<std::vector<char>> ReadAttribute(int fd, const char* name)
{
    for (;;) {
        const ssize_t size = name ? ::fgetxattr(fd, name, nullptr, 0) : ::flistxattr(fd, nullptr, 0);
        if (size < 0)
            return std::nullopt;
        std::vector<char> value(static_cast<std::size_t>(size));
        const ssize_t got = name ? ::fgetxattr(fd, name, value.data(), value.size())
                                 : ::flistxattr(fd, value.data(), value.size());
        if (got >= 0) {
            value.resize(std::size_t(got));
            return value;
        }
        // It grew in between: ask again.
        if (errno != ERANGE)
            return std::nullopt;
    }
}

// Gives the new file the earlier one's access ACL, a plain one too: that
// removes what a folder's default ACL gave the new file. False when the new
// file cannot take an ACL that says more than the mode.
bool CopyAcl(int from, int to)
{
    struct AclFree {
        void operator()(void* acl) const { ::acl_free(acl); }
    };
    const std::unique_ptr<std::remove_pointer_t<acl_t>, AclFree> acl(::acl_get_fd(from));
    if (!acl)
        return errno == ENOTSUP; // no ACLs here: the mode is all there is
    if (::acl_set_fd(to, acl.get()) == 0)
        return true;
    return errno == ENOTSUP && ::acl_equiv_mode(acl.get(), nullptr) == 0;
}

// Gives the new file every extended attribute of the earlier one that it does
// not hold already (the ACL is CopyAcl's). False when one cannot be set.
bool CopyAttributes(int from, int to)
{
    const std::optional<std::vector<char>> names = ReadAttribute(from, nullptr);
    if (!names)
        return errno == ENOTSUP; // a file system without extended attributes
    for (std::size_t at = 0; at < names->size();) {
        const std::string name(names->data() + at);
        at += name.size() + 1;
        if (name == "system.posix_acl_access")
            continue;
        const std::optional<std::vector<char>> value = ReadAttribute(from, name.c_str());
        if (!value) {
            if (errno == ENODATA) // gone since it was listed
                continue;
            return false;
        }
        // The SELinux label the new file got is often the same already.
        if (ReadAttribute(to, name.c_str()) == value)
            continue;
        if (::fsetxattr(to, name.c_str(), value->data(), value->size(), 0) != 0 &&
            !(name == "security.selinux" && errno == ENOTSUP))
            return false;
    }
    return true;
}

} // namespace

bool TakeOver(int from, const struct stat& earlier, int to, const SaveCalls& calls)
{
    struct stat made{};
    if (::fstat(to, &made) != 0)
        return false;
    const bool sameOwner = made.st_uid == earlier.st_uid && made.st_gid == earlier.st_gid;
    if (!sameOwner && ::fchown(to, earlier.st_uid, earlier.st_gid) != 0)
        return false;
    // After fchown, which may clear the set-ID bits. The new file is this
    // user's own: a refusal says the file system keeps no modes.
    const mode_t mode = earlier.st_mode & 07777;
    if ((made.st_mode & 07777) != mode && calls.chmod(to, mode) != 0 && errno != EPERM && errno != ENOTSUP &&
        errno != ENOSYS)
        return false;
    return CopyAcl(from, to) && CopyAttributes(from, to);
}

} // namespace bqw
