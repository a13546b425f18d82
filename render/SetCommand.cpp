#include "render/SetCommand.h"

#include "base/Interrupts.h"
#include "icons/ReplaceFiles.h"
#include "render/FileChecks.h"
#include "render/ListText.h"
#include "render/WriteFailure.h"

#include <optional>

namespace bqw {
namespace {

// Before any rendering: every picture exists, and no file the set may write
// is one of them.
void RefuseBeforeRendering(const SetCommand& command)
{
    for (const std::filesystem::path& picture : SetPictures(command.request)) {
        if (!NamesExistingFile(picture.string()))
            throw ECommandRefused(NotAnExistingFileMessage(picture.string()));
        for (const SetFileNote& file : SetFileNotes()) {
            try {
                RefuseToWriteOverThePicture(picture, command.folder / file.name);
            } catch (const EInvalidOperation& e) {
                throw ECommandRefused(e.what());
            }
        }
    }
}

} // namespace

std::vector<SetFileNote> SetFileNotes()
{
    std::vector<std::string> icoEdges;
    icoEdges.reserve(kSetIcoEdges.size());
    for (const std::int64_t edge : kSetIcoEdges)
        icoEdges.push_back(std::to_string(edge));
    std::vector<SetFileNote> files{{kSetIcoName, ListText(icoEdges)}, {kSetSvgName, "from an SVG picture, or with a dark one"}};
    for (const SetPng& png : kSetPngs)
        files.push_back({png.name, std::to_string(png.edge) + (png.maskable ? ", maskable" : png.opaque ? ", opaque" : "")});
    files.push_back({kSetManifestName, "the web app manifest"});
    return files;
}

std::string RunSetCommand(const SetCommand& command, const CommandNote& note)
{
    RefuseBeforeRendering(command);
    // Refused again on each member as it is opened: a name swapped meanwhile
    // for a link to a picture.
    std::vector<FileNode> pictures;
    for (const std::filesystem::path& picture : SetPictures(command.request))
        if (const std::optional<FileNode> node = NodeOf(picture))
            pictures.push_back(*node);
    FaviconSetRequest request = command.request;
    request.folder = command.folder; // whose manifest the set updates
    const FaviconSet set = MakeFaviconSet(request);
    for (const ScaledUp& scaled : set.scaledUp)
        note(scaled.picture.string() + " is " + std::to_string(scaled.size.width) + " x " +
             std::to_string(scaled.size.height) + " pixels: " + ListText(scaled.files) +
             (scaled.files.size() == 1 ? " is" : " are") + " scaled up from it");
    for (const std::string& stale : set.stale)
        note((command.folder / stale).string() + " is left from an earlier set, and no line names it now: remove it, "
             "or the old lines on your pages keep pointing at it");
    const std::string folder = command.folder.string();
    const LockWait wait{[&] { note("waiting for another save of \"" + folder + "\" to end"); }};
    const WriteReport report = ReplaceFiles(command.folder, set.files, {pictures, {}, wait});
    if (report.result < 0)
        ThrowIfInterrupted();
    ThrowIfWriteFailed(report.destination.empty() ? folder : report.destination, report);
    return set.headLines;
}

} // namespace bqw
