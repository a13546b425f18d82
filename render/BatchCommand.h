// `icon --batch`: many pictures made into icons in one run, each with the
// same options and so the same bytes as a run of its own
// (render/IconCommand.h), from a list of pairs (render/BatchList.h). Each
// pair gets one report line: "Wrote …" on standard output, or its failure on
// standard error; with --json one JSON object a line on standard output for
// every pair, failed and skipped ones too. A failed picture or a bad line is
// reported and the batch goes on. A caught signal stops it before the next
// picture (the one under way is not written); every icon written before
// stays in place.
#pragma once

#include "render/CommandNotes.h"
#include "render/IconCommand.h"

#include <functional>
#include <string>

namespace bqw {

struct BatchCommand {
    IconCommand icon; // the options of every pair; its picture and icon unused
    std::string list = "-";
    bool nullSeparated = false;
    bool json = false;
};

// A report line, ending in "\n", for standard output (say) or standard
// error (the note, without the newline).
using BatchSay = std::function<void(const std::string& line)>;

// Runs the batch. Returns 0 when every pair was written, 1 when any failed
// or was skipped. Throws EInterrupted when a signal stopped it, and the
// failure to open or read the list.
int RunBatchCommand(const BatchCommand& command, const CommandNote& note, const BatchSay& say);

} // namespace bqw
