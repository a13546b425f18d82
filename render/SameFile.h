// Telling files apart by what they are, not by their names: the picture must
// never be written over, and an icon for standard output goes alone.
#pragma once

#include <filesystem>

namespace bqw {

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
