/*
 * Runs the headless icon command: MakeIconFile applies the depth option, checks the picture and
 * the destination before any work, spools standard input into a scratch folder and hands the
 * request to RunIconRequest. The report is checked for a failed write and turned into the line
 * that RunIconCommand returns, which is empty when the icon goes to standard output.
 */
#include "render/IconCommand.h"

#include "base/Exceptions.h"
#include "icons/DepthCodes.h"
#include "icons/IcoWriter.h"
#include "icons/WriteFailureMessage.h"
#include "render/FileChecks.h"
#include "render/ListText.h"
#include "render/StandardInputPicture.h"
#include "render/WriteFailure.h"

#include <sstream>
#include <unistd.h>

namespace bqw {
namespace {

std::string SizesText(const std::vector<std::int64_t>& edges)
{
    std::vector<std::string> sizes;
    sizes.reserve(edges.size());
    // Each edge becomes "N x N", so {16, 32} gives "16 x 16" and "32 x 32" to ListText.
    for (const std::int64_t edge : edges)
        sizes.push_back(std::to_string(edge) + " x " + std::to_string(edge));
    return ListText(sizes);
}

// What stops the icon before any work is done: a name too short for an icon
// file, or standard output on a terminal, where an icon would only garble the
// screen.
void RefuseDestination(const std::string& icon, bool toStandardOutput)
{
    // Both "-" and a path that opens standard output, such as /dev/stdout, are refused only on a
    // terminal, and neither is checked for name length.
    if (toStandardOutput || IsStandardOutput(icon)) {
        if (::isatty(STDOUT_FILENO))
            throw ECommandRefused(CannotWriteIconTo(std::nullopt) + ": it is a terminal; redirect it or name a file");
        return;
    }
    if (FileNameTooShort(icon))
        throw ECommandRefused(WriteFailureMessage(icon, {kNameTooShort}));
}

} // namespace

IconRequest IconCommand::CommandDefaults()
{
    IconRequest request;
    request.requester = Requester::Command;
    request.transparentAt32 = true; // until a depth is given
    request.orient = true;
    return request;
}

std::vector<long> IconDepthBits()
{
    std::vector<long> bits;
    bits.reserve(kDepthCodes.size());
    for (const DepthCode& depth : kDepthCodes)
        bits.push_back(depth.bits);
    return bits;
}

std::string RunIconCommand(const IconCommand& command, const CommandNote& note)
{
    return MakeIconFile(command, note).line;
}

IconOutcome MakeIconFile(const IconCommand& command, const CommandNote& note)
{
    IconRequest request = command.request;
    // An unknown bit count fails as invalid_argument before any file is checked.
    if (command.depthBits) {
        const std::optional<std::uint8_t> code = DepthCodeForBits(*command.depthBits);
        if (!code)
            throw std::invalid_argument("no icon depth of " + std::to_string(*command.depthBits) + " bits");
        request.depthCode = *code;
        // With a depth given, MadeDepthCode keeps it even when some pixels are not opaque.
        request.transparentAt32 = false;
    }
    const std::string& icon = command.icon;
    const bool toStandardOutput = icon == "-";
    const bool fromStandardInput = command.picture == kStandardInputName;
    // The checks throw in this order, so the first problem found is the one reported.
    if (command.pictureType && !fromStandardInput)
        throw ECommandRefused(kTypeIsForStandardInput);
    if (!fromStandardInput && !NamesExistingFile(command.picture))
        throw ECommandRefused(NotAnExistingFileMessage(command.picture));
    RefuseDestination(icon, toStandardOutput);
    // The scratch folder comes before the spool, which writes standard input into it; it is also
    // passed on for intermediate files.
    ScratchFolder scratch(icon);
    const std::string picture =
        fromStandardInput ? SpoolStandardInput(scratch, command.pictureType).string() : command.picture;
    const IconDestination destination =
        toStandardOutput ? IconDestination(StandardOutput{}) : std::filesystem::path(icon);
    const LockWait wait{[&] { note("waiting for another save of \"" + icon + "\" to end"); }};
    // The dereference relies on request.depthCode being set, since RunIconRequest returns nothing
    // without one.
    const IconsWritten report = *RunIconRequest(picture, destination, request, scratch, {}, wait);
    if (toStandardOutput) {
        ThrowIfStandardOutputWriteFailed(report);
        // No line goes back here, because the icon's bytes are the output.
        return {{}, report.result, DepthOfCode(report.depthCode).bits};
    }
    ThrowIfWriteFailed(icon, report);
    const long bits = DepthOfCode(report.depthCode).bits;
    // A named path that is standard output likewise gets no line and no extension warning.
    if (IsStandardOutput(icon))
        return {{}, report.result, bits};
    // An icon file under another extension is written all the same, with a word.
    if (!ExtensionIs(icon, "ico"))
        note("warning: " + icon + " holds a Windows icon, but its name does not end in .ico");
    std::ostringstream line;
    // For example: "Wrote app.ico: 16 x 16 and 32 x 32 pixels, 32 bits per pixel, N bytes", where
    // N is report.result.
    line << "Wrote " << icon << ": " << SizesText(request.edges) << " pixels, " << bits << " bits per pixel, "
         << report.result << " bytes\n";
    return {line.str(), report.result, bits};
}

} // namespace bqw
