#include "icons/TemporaryFile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <random>
#include <string_view>
#include <unistd.h>

namespace bqw {
namespace {

// Names tried for the temporary file before giving up.
constexpr int kMaxNames = 100;

// The temporary file's name without its last six characters, ".NAME.", with
// NAME cut short where the whole would pass the folder's limit on name length:
// a destination whose own name is near the limit is still writable.
std::string TemporaryPrefix(const std::filesystem::path& folder, const std::string& name)
{
    constexpr long kDecoration = 8; // the leading "." and ".XXXXXX"
    long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    if (limit <= 0)
        limit = NAME_MAX;
    std::size_t keep = std::min(name.size(), std::size_t(std::max(limit - kDecoration, 0L)));
    // Not inside a UTF-8 character.
    while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
        --keep;
    std::string prefix = ".";
    prefix.append(name, 0, keep);
    prefix += '.';
    return prefix;
}

} // namespace

UniqueFd CreateTemporary(const std::filesystem::path& folder, const std::string& name, mode_t mode, std::string& path)
{
    static constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const std::string prefix = (folder / TemporaryPrefix(folder, name)).string();
    std::random_device device;
    std::uniform_int_distribution<std::size_t> pick(0, kLetters.size() - 1);
    for (int attempt = 0; attempt < kMaxNames; ++attempt) {
        path = prefix;
        for (int i = 0; i < 6; ++i)
            path += kLetters[pick(device)];
        UniqueFd fd(::open(path.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC | O_NOCTTY, mode));
        if (fd || errno != EEXIST)
            return fd;
    }
    return UniqueFd();
}

TemporaryFile::~TemporaryFile()
{
    if (!path_.empty())
        ::unlink(path_.c_str());
}

} // namespace bqw
