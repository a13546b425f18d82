// Standard input, output and error made valid before the program opens
// anything. A program started with one of them closed (2>&-) would otherwise
// get the next file it opens as that descriptor, and a message meant for
// standard error would go into the file: an icon being saved, a set's member.
#pragma once

namespace bqw {

// Opens /dev/null on each of the descriptors 0, 1 and 2 that is closed. The
// first call of main(), before any file is opened. A program that cannot open
// /dev/null ends at once with status 1 (nothing can be said: standard error
// may be the very descriptor that is missing).
void OpenStandardDescriptors();

} // namespace bqw
