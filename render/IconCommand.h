// The icon command: a picture made into one icon file (or standard output)
// as the headless command's options ask, with the checks that come before
// any work (an existing picture, a destination that can take an icon) and
// the line that says what was written.
#pragma once

#include "render/CommandNotes.h"
#include "render/IconRequest.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bqw {

struct IconCommand {
    std::string picture; // "-" for standard input
    std::string icon;    // "-" for standard output
    // The kind of a picture from standard input, as an extension; none: from
    // its content.
    std::optional<std::string> pictureType;
    // The command's request: a command's defaults, every option applied.
    IconRequest request = CommandDefaults();
    // Bits per pixel of every image; none: 24, or 32 for pixels that are
    // not all opaque.
    std::optional<long> depthBits;

    static IconRequest CommandDefaults();
};

// The depths an icon can be written at, in bits per pixel, smallest first.
std::vector<long> IconDepthBits();

// What a run wrote: its line for standard output, as RunIconCommand returns
// it, and the facts a build tool reads of it.
struct IconOutcome {
    std::string line;
    std::int64_t bytes = 0;
    long depthBits = 0;
};
IconOutcome MakeIconFile(const IconCommand& command, const CommandNote& note);

// Runs the command. Returns the line for standard output ("Wrote …"), empty
// when the icon went to standard output itself. Warnings and a wait for
// another save go through note. Throws what the request throws (see
// RunIconRequest), a refused destination, a failed write and a picture that
// is not an existing file as exceptions with the user's message.
std::string RunIconCommand(const IconCommand& command, const CommandNote& note);

} // namespace bqw
