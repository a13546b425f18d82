// The program's private folder for its scratch files (the intermediate JPEG of a
// bitmap, the preview icon): made with mode 0700 under the system's temporary
// folder once per run and removed with everything in it when the program ends.
// Files in it can replace nothing that the program did not make.
#pragma once

#include <filesystem>

namespace bqw {

class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // The folder; made anew (under a new name) when something removed it.
    const std::filesystem::path& path();
    std::filesystem::path file(const std::string& name) { return path() / name; }

private:
    void create();
    std::filesystem::path path_;
};

} // namespace bqw
