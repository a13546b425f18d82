#include "render/ScratchFolder.h"

#include "graphics/Exceptions.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace bqw {

ScratchFolder::ScratchFolder()
{
    create();
}

ScratchFolder::~ScratchFolder()
{
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

void ScratchFolder::create()
{
    std::error_code ec;
    auto base = std::filesystem::temp_directory_path(ec);
    if (ec)
        base = "/tmp";
    std::string pattern = (base / "brightquillwerk-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw CreateError(pattern, errno);
    path_ = pattern;
}

const std::filesystem::path& ScratchFolder::path()
{
    // Still ours: a folder of this user's, not a link someone put in its place.
    struct stat st{};
    if (::lstat(path_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        create();
    return path_;
}

} // namespace bqw
