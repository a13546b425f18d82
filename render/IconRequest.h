// The icon request that the window's preview and "Save icon" run: a bitmap
// picture is first re-encoded as the intermediate JPEG in the scratch folder
// (and rendered from that), then the picture is rendered into the destination.
#pragma once

#include "render/BuildIcon.h"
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

// The caller has made sure that picture names an existing file. The
// intermediate JPEG stays on disk; the next bitmap request replaces it.
std::optional<WriteReport> RunIconRequest(const std::filesystem::path& picture,
                                          const std::filesystem::path& destination, const IconChoice& choice,
                                          ScratchFolder& scratch, const WriteCall& write = {});

} // namespace bqw

namespace bqw {

// Whether text names an existing regular file: folders, devices and FIFOs do not count.
bool NamesExistingFile(const std::string& text);

// What a request whose picture path names no existing file says: "\"PATH\" is
// not an existing file", the path quoted exactly as given.
std::string NotAnExistingFileMessage(const std::string& text);

} // namespace bqw
