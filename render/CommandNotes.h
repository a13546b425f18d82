// How the command's paths below cli/ speak to the user: a note is one line
// for standard error while they run, and a refusal is the message of a
// command that was stopped before any work, for want of a picture or of a
// place to write. The caller puts the program's name before each.
#pragma once

#include "base/Exceptions.h"

#include <functional>
#include <string>

namespace bqw {

using CommandNote = std::function<void(const std::string& line)>;

// Said alone: no help about the picture follows, as nothing was read of it.
class ECommandRefused : public Exception {
public:
    using Exception::Exception;
};

} // namespace bqw
