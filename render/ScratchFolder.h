// The program's private folder for its scratch files (the intermediate JPEG of a
// bitmap, the preview icon): made with mode 0700 in the scratch root
// (base/ScratchRoot.h) the first time a file in it is needed, and removed
// with everything in it when the program ends, also by SIGINT, SIGTERM or
// SIGHUP (base/Interrupts.h). Files in it can replace nothing that the
// program did not make.
//
// Its name carries the process ID, "brightquillwerk-PID-XXXXXX", so that the
// folders of a program that was killed (SIGKILL cannot be caught) are known as
// such: each program removes them when it starts.
//
// Made for the save of one icon (the headless command's run), a folder that
// cannot be made names that icon in its error.
#pragma once

#include <filesystem>
#include <string>

namespace bqw {

class ScratchFolder {
public:
    // Makes nothing yet; removes this user's scratch folders whose process is gone.
    // icon: the icon being saved, for the error, or empty.
    explicit ScratchFolder(std::string icon = {});
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // The folder, made now when it is not there (under a new name when
    // something removed it). Throws EFCreateError when it cannot be made.
    const std::filesystem::path& path();
    std::filesystem::path file(const std::string& name) { return path() / name; }

private:
    void create();
    std::string icon_;
    std::filesystem::path path_;
};

// Removes the scratch folders in root that belong to this user and name a
// process that no longer runs. Never throws.
void RemoveStaleScratchFolders(const std::filesystem::path& root);

} // namespace bqw
