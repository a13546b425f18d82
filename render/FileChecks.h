// The checks that the window and the headless command make of the files a
// request is given: the picture must be an existing file, and it must never be
// written over; an icon for standard output goes alone.
#pragma once

#include <filesystem>
#include <string>

namespace bqw {

// Whether text names an existing regular file: folders, devices and FIFOs do not count.
bool NamesExistingFile(const std::string& text);

// What a request whose picture path names no existing file says: "\"PATH\" is
// not an existing file", the path quoted exactly as given.
std::string NotAnExistingFileMessage(const std::string& text);

// Whether a and b name the same existing file (device and inode), through
// links too.
bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b);

// Whether path names the file that standard output is open on, as /dev/stdout
// does: the icon then goes into a pipeline or a redirection and must go alone.
bool IsStandardOutput(const std::filesystem::path& path);

// Throws EInvalidOperation when destination is the picture itself (the same
// file, through links too): the icon would destroy the picture it is made of.
void RefuseToWriteOverThePicture(const std::filesystem::path& picture, const std::filesystem::path& destination);

} // namespace bqw
