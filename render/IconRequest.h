// The icon request that the window's preview and "Save icon" run: a bitmap
// picture is first re-encoded as the intermediate JPEG in the scratch folder
// (and rendered from that), then the picture is rendered into the destination.
#pragma once

#include "render/BuildIcon.h"
#include "render/ExistingFile.h"
#include "render/SampleCache.h"
#include "render/ScratchFolder.h"

#include <filesystem>
#include <optional>
#include <string>

namespace bqw {

// The intermediate JPEG's base path (without ".jpg") in the scratch folder.
std::filesystem::path IntermediateJpegBase(ScratchFolder& scratch);

// The extension from the last dot of the file name on, dot included, with A to
// Z lower-cased: how a request tells bitmaps from other pictures.
std::string LowerExtension(const std::filesystem::path& path);

// The picture that a request renders: picture itself or, for a bitmap (".bmp"
// in any letter case), its intermediate JPEG, which this writes.
std::filesystem::path PrepareIconSource(const std::filesystem::path& picture, ScratchFolder& scratch);

// Whether a and b name the same existing file (device and inode), through
// links too.
bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b);

// Whether path names the file that standard output is open on, as /dev/stdout
// does: the icon then goes into a pipeline or a redirection and must go alone.
bool IsStandardOutput(const std::filesystem::path& path);

// Throws EInvalidOperation when destination is the picture itself (the same
// file, through links too): the icon would destroy the picture it is made of.
void RefuseToWriteOverThePicture(const std::filesystem::path& picture, const std::filesystem::path& destination);

// The caller has made sure that picture names an existing file. The
// intermediate JPEG stays on disk; the next bitmap request replaces it. A
// destination that is the picture itself is refused before anything is done.
std::optional<WriteReport> RunIconRequest(const std::filesystem::path& picture,
                                          const std::filesystem::path& destination, const IconChoice& choice,
                                          ScratchFolder& scratch, const WriteCall& write = {});

// The same, with the picture's samples taken from cache while it holds them
// for this unchanged picture, and kept there after a decode: a bitmap is then
// not re-encoded either. The icon written is the same, byte for byte.
std::optional<WriteReport> RunIconRequest(const std::filesystem::path& picture,
                                          const std::filesystem::path& destination, const IconChoice& choice,
                                          ScratchFolder& scratch, SampleCache& cache, const WriteCall& write = {});

} // namespace bqw
