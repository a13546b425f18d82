#include "render/SetCommand.h"

#include "base/Interrupts.h"
#include "icons/ReplaceFiles.h"
#include "render/FileChecks.h"
#include "render/CacheBust.h"
#include "render/ListText.h"
#include "render/SetPages.h"
#include "render/SetReport.h"
#include "render/StandardInputPicture.h"
#include "render/UnchangedFiles.h"
#include "render/WriteFailure.h"

#include <optional>

namespace bqw {
namespace {

// Before any rendering: every picture exists, and no file the set may write
// is one of them.
void RefuseBeforeRendering(const SetCommand& command)
{
    for (const std::filesystem::path& picture : SetPictures(command.request)) {
        if (picture == kStandardInputName)
            continue;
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

// Writes files into folder all at once; a failure or an interrupt throws.
void Save(const std::filesystem::path& folder, std::span<const NamedContent> files,
          std::span<const FileNode> pictures, const CommandNote& note)
{
    const std::string name = folder.string();
    const LockWait wait{[&] { note("waiting for another save of \"" + name + "\" to end"); }};
    const WriteReport report = ReplaceFiles(folder, files, {pictures, {}, wait});
    if (report.result < 0)
        ThrowIfInterrupted();
    ThrowIfWriteFailed(report.destination.empty() ? name : report.destination, report);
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

std::string RunSetCommand(const SetCommand& given, const CommandNote& note)
{
    const bool fromStandardInput = given.request.picture == kStandardInputName;
    if (given.pictureType && !fromStandardInput)
        throw ECommandRefused(kTypeIsForStandardInput);
    RefuseBeforeRendering(given);
    SetCommand command = given;
    ScratchFolder scratch;
    if (fromStandardInput)
        command.request.picture = SpoolStandardInput(scratch, given.pictureType);
    // Refused again on each member as it is opened: a name swapped meanwhile
    // for a link to a picture.
    std::vector<FileNode> pictures;
    for (const std::filesystem::path& picture : SetPictures(command.request))
        if (const std::optional<FileNode> node = NodeOf(picture))
            pictures.push_back(*node);
    FaviconSetRequest request = command.request;
    request.folder = command.folder; // whose manifest the set updates
    FaviconSet set = MakeFaviconSet(request);
    if (command.cacheBust)
        CacheBust(set.files, set.headLines, kSetManifestName);
    for (const ScaledUp& scaled : set.scaledUp)
        note(scaled.picture.string() + " is " + std::to_string(scaled.size.width) + " x " +
             std::to_string(scaled.size.height) + " pixels: " + ListText(scaled.files) +
             (scaled.files.size() == 1 ? " is" : " are") + " scaled up from it");
    for (const std::string& stale : set.stale)
        note((command.folder / stale).string() + " is left from an earlier set, and no line names it now: remove it, "
             "or the old lines on your pages keep pointing at it");
    // Every page takes its lines before anything is written: a page that
    // cannot stops the set as it is.
    const std::vector<InjectedPage> pages = InjectIntoPages(command.pages, set.headLines);
    std::vector<PageFolder> folders = ChangedPagesByFolder(pages, command.folder);

    const std::set<std::string> kept = UnchangedFiles(command.folder, set.files);
    std::vector<NamedContent>& changed = folders.front().pages; // the set's folder
    for (const NamedContent& file : set.files)
        if (!kept.contains(file.name))
            changed.push_back(file);
    std::vector<std::string> unchanged;
    for (const NamedContent& file : set.files)
        if (kept.contains(file.name))
            unchanged.push_back((command.folder / file.name).string());
    for (const InjectedPage& page : pages)
        if (!page.changed)
            unchanged.push_back(page.path.string());
    if (!unchanged.empty())
        note("unchanged, not written: " + ListText(unchanged));
    // The set before the pages of other folders, so that no page names a
    // file before it is there.
    for (const PageFolder& folder : folders)
        if (!folder.pages.empty())
            Save(folder.folder, folder.pages, pictures, note);

    if (!command.json)
        return set.headLines;
    SetAccount account{set.files, set.headLines, kept, {}};
    for (const InjectedPage& page : pages)
        account.pages.push_back({page.path.string(), page.changed});
    return SetReportJson(account);
}

} // namespace bqw
