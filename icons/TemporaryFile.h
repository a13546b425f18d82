// The hidden temporary file beside a file that is replaced by rename
// (".NAME.XXXXXX"), and its name, removed unless it was renamed into place.
#pragma once

#include "base/UniqueFd.h"

#include <filesystem>
#include <string>
#include <sys/types.h>

namespace bqw {

// Makes the temporary file beside the destination name in folder with the
// given mode, which open() filters through the umask or the folder's default
// ACL as it does for any new file; path gets its name. mkstemp would not do:
// it makes every file 0600.
UniqueFd CreateTemporary(const std::filesystem::path& folder, const std::string& name, mode_t mode, std::string& path);

class TemporaryFile {
public:
    explicit TemporaryFile(std::string path) : path_(std::move(path)) {}
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    const std::string& path() const { return path_; }
    void keep() { path_.clear(); }

private:
    std::string path_;
};

} // namespace bqw
