// Reads the pages, puts the lines in, and groups what changed by folder.
#include "render/SetPages.h"

#include "base/FileData.h"
#include "render/CommandNotes.h"
#include "render/PageInjection.h"
#include "render/UnchangedFiles.h"

#include <algorithm>

namespace bqw {
namespace {

// Reads the page whole at the size its open reported. The size check's EPageError is rethrown as
// it is, so its message is not wrapped in "cannot be read"; any other Exception becomes an
// EPageError that names the page. The limit is shown in MiB as kMaxPageBytes >> 20.
std::string PageText(const std::filesystem::path& path)
{
    const std::string name = path.string();
    try {
        std::uint64_t size = 0;
        const UniqueFd fd = OpenRegularFile(path, &size);
        if (size > kMaxPageBytes)
            throw EPageError("The page \"" + name + "\" is larger than " + std::to_string(kMaxPageBytes >> 20) +
                             " MiB");
        std::string text(std::size_t(size), '\0');
        ReadExactlyAt(fd.get(), 0, std::span(reinterpret_cast<std::uint8_t*>(text.data()), text.size()));
        return text;
    } catch (const EPageError&) {
        throw;
    } catch (const Exception& e) {
        throw EPageError("The page \"" + name + "\" cannot be read: " + e.what());
    }
}

// The folder that holds path, as the saver opens it.
std::filesystem::path FolderOf(const std::filesystem::path& path)
{
    const std::filesystem::path parent = path.parent_path();
    // A bare name such as "index.html" has an empty parent, so its folder is the current
    // directory, ".".
    return parent.empty() ? std::filesystem::path(".") : parent;
}

// A path whose node cannot be found matches nothing, even another such path, since two empty
// optionals would compare equal.
bool SameFolder(const std::filesystem::path& a, const std::filesystem::path& b)
{
    const std::optional<FileNode> nodeA = NodeOf(a);
    return nodeA && nodeA == NodeOf(b);
}

} // namespace

std::vector<InjectedPage> InjectIntoPages(std::span<const std::filesystem::path> pages, std::string_view lines)
{
    std::vector<InjectedPage> injected;
    for (const std::filesystem::path& path : pages) {
        // A path that ends in a separator, such as "site/", has an empty file name.
        if (path.filename().empty())
            throw EPageError("The page \"" + path.string() + "\" names a folder, not a page");
        // A page counts as named twice when it has the same spelling or the same file node as an
        // earlier one, as "a.html" and "./a.html", or a link to it.
        for (const InjectedPage& earlier : injected)
            if (earlier.path == path || (NodeOf(path) && NodeOf(path) == NodeOf(earlier.path)))
                throw ECommandRefused("--inject names the page \"" + path.string() + "\" twice");
        const std::string page = PageText(path);
        const std::string result = InjectHeadLines(page, lines, path.string());
        InjectedPage& out = injected.emplace_back();
        out.path = path;
        out.content.name = path.filename().string();
        out.content.bytes.assign(result.begin(), result.end());
        // Written again where a killed save left its stage, which the save takes back first.
        out.changed = result != page || HoldsLeftStage(FolderOf(path));
    }
    return injected;
}

std::vector<PageFolder> ChangedPagesByFolder(std::span<const InjectedPage> pages,
                                             const std::filesystem::path& setFolder)
{
    // The set's folder always comes first, even when no page changes, because RunSetCommand adds
    // the set's files to folders.front().
    std::vector<PageFolder> folders{{setFolder, {}}};
    for (const InjectedPage& page : pages) {
        if (!page.changed)
            continue;
        const std::filesystem::path folder = FolderOf(page.path);
        // A folder joins a group when it is spelled the same way or is the same node. Otherwise it
        // starts a new group at the end, so groups keep the order in which their pages were first
        // given.
        auto same = std::find_if(folders.begin(), folders.end(),
                                 [&](const PageFolder& f) { return f.folder == folder || SameFolder(f.folder, folder); });
        if (same == folders.end())
            same = folders.insert(folders.end(), PageFolder{folder, {}});
        same->pages.push_back(page.content);
    }
    return folders;
}

} // namespace bqw
