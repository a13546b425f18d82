// A picture given as "-": standard input copied into the scratch folder
// (within limits::kMaxStandardInputBytes) under a name whose extension is its
// kind, from --type or else from its first bytes, so that it is then opened
// as any picture file is. For pipelines: `curl … | brightquillwerk-cli - x.ico`.
#pragma once

#include "render/ScratchFolder.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace bqw {

inline constexpr const char* kStandardInputName = "-";

// The refusal of --type for a picture that is a file.
inline constexpr const char* kTypeIsForStandardInput =
    "--type names the kind of a picture read from standard input (-); a file's kind comes from its extension";

// The extensions --type takes: the kinds the command renders.
std::vector<std::string> StandardInputTypes();

// The file that holds standard input's picture, in scratch; named
// "picture.EXT". Throws ECommandRefused when standard input is a terminal,
// is empty, is larger than the limit, or holds no kind the command takes and
// no type was given; EReadError when it cannot be read.
std::filesystem::path SpoolStandardInput(ScratchFolder& scratch, const std::optional<std::string>& type);

} // namespace bqw
