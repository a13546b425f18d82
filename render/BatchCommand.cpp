// Runs each pair of the list as its own icon command and reports it.
#include "render/BatchCommand.h"

#include "base/Interrupts.h"
#include "render/BatchList.h"
#include "render/StandardInputPicture.h"

#include <nlohmann/json.hpp>

namespace bqw {
namespace {

using Json = nlohmann::ordered_json;

std::string JsonLine(const Json& object)
{
    // An indent of -1 keeps the object on one line, and replace turns invalid UTF-8 in a name into
    // a replacement character instead of throwing, so one odd name cannot end the batch.
    return object.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::string Where(const BatchCommand& command, std::size_t number)
{
    // With -0 the number counts pairs, not lines.
    return (command.nullSeparated ? "pair " : "line ") + std::to_string(number);
}

} // namespace

int RunBatchCommand(const BatchCommand& command, const CommandNote& note, const BatchSay& say)
{
    BatchList list(command.list, command.nullSeparated);
    bool failed = false;
    while (std::optional<BatchPair> pair = list.next()) {
        // Checked only when the list found nothing wrong, so a pair reports its first problem.
        if (pair->problem.empty() && (pair->picture == kStandardInputName || pair->icon == "-"))
            pair->problem = "names - : a batch's pictures and icons are files";
        // A skipped pair still makes the batch's result 1, and its JSON object carries its number
        // under "line" even with -0.
        if (!pair->problem.empty()) {
            failed = true;
            if (command.json)
                say(JsonLine({{"line", pair->number}, {"status", "skipped"}, {"error", pair->problem}}));
            else
                note((command.list == "-" ? std::string("standard input") : command.list) + ": " +
                     Where(command, pair->number) + " skipped: it " + pair->problem);
            continue;
        }
        // A copy of the shared options for each pair, so nothing one pair sets reaches the next.
        IconCommand one = command.icon;
        one.picture = pair->picture;
        one.icon = pair->icon;
        try {
            const IconOutcome outcome = MakeIconFile(one, note);
            if (command.json)
                say(JsonLine({{"line", pair->number},
                              {"picture", pair->picture},
                              {"icon", pair->icon},
                              {"status", "written"},
                              {"bytes", outcome.bytes},
                              {"sizes", one.request.edges},
                              {"depth", outcome.depthBits}}));
            else
                say(outcome.line);
        } catch (const EInterrupted&) {
            // Rethrown so that an interrupt ends the whole batch instead of being reported as this
            // pair's failure.
            throw;
        } catch (const std::exception& e) {
            failed = true;
            // An allocation failure gets a fixed message; any other failure passes its text
            // through DisplayText.
            const std::string message =
                dynamic_cast<const std::bad_alloc*>(&e) ? std::string("Out of memory") : DisplayText(e.what());
            if (command.json)
                say(JsonLine({{"line", pair->number},
                              {"picture", pair->picture},
                              {"icon", pair->icon},
                              {"status", "failed"},
                              {"error", message}}));
            else
                note(pair->picture + ": " + message);
        }
    }
    // 1 if any pair was skipped or failed, even when later pairs were written.
    return failed ? 1 : 0;
}

} // namespace bqw
