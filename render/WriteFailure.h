// How a failed write becomes the error the user sees, in the window and in the
// headless command alike.
#pragma once

#include "icons/ReplaceFile.h"

#include <string>

namespace bqw {

// Throws, when report is a failure (result below 0), the sentence that
// WriteFailureMessage makes of it for destination: EFCreateError when the file
// could not be created, Exception otherwise. Returns for a success.
void ThrowIfWriteFailed(const std::string& destination, const WriteReport& report);

// The same for an icon written to standard output, where a failed write names
// standard output rather than a file.
void ThrowIfStandardOutputWriteFailed(const WriteReport& report);

} // namespace bqw
