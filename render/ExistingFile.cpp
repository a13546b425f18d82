/*
 * Tells whether text names an existing regular file, and words the message for text that does not.
 */
#include "render/ExistingFile.h"

#include <sys/stat.h>

namespace bqw {

bool NamesExistingFile(const std::string& text)
{
    struct stat st{};
    // stat follows symbolic links, so a link to a regular file counts.
    return !text.empty() && ::stat(text.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string NotAnExistingFileMessage(const std::string& text)
{
    return "\"" + text + "\" is not an existing file";
}

} // namespace bqw
