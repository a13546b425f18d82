// The sentences of an icon that cannot be written, for the window and the
// command alike. Each starts "Cannot write the icon to", from CannotWriteIconTo
// alone, unless the system's words say more: "Cannot create file" and "Cannot
// write file" with the system's reason.
#pragma once

#include "icons/ReplaceFile.h"

#include <optional>
#include <string>
#include <string_view>

namespace bqw {

// "Cannot write the icon to "FILE"", or to standard output when there is no
// file name; the caller goes on with the reason.
std::string CannotWriteIconTo(std::optional<std::string_view> fileName);

// A save that needed scratch space and could not have it: "Cannot write the
// icon to "ICON" without scratch space. Cannot create file "PATH". REASON",
// naming the icon first, then what could not be made and why.
std::string ScratchFailureMessage(std::string_view icon, std::string_view scratchPath, int errnum);

// The sentence for the user about a failed write of the icon at fileName:
// its result code's sentence (icons/ResultCodes.h) or the system's reason.
std::string WriteFailureMessage(const std::string& fileName, const WriteReport& report);

} // namespace bqw
