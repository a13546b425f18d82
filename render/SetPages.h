// The pages of `set --inject`: each read whole (within kMaxPageBytes), the
// set's lines put into its head (render/PageInjection.h), and those whose
// bytes change grouped by the folder that holds them, so that the set's
// saver (icons/ReplaceFiles.h) writes each folder's pages all at once, with
// the set's own files where the page lies in the set's folder.
#pragma once

#include "icons/ReplaceFiles.h"

#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

namespace bqw {

struct InjectedPage {
    std::filesystem::path path; // as the user gave it
    NamedContent content;       // its file name and its bytes with the lines
    bool changed = false;       // false: it already held them, byte for byte
};

// Every page read and given the lines, before anything is written. Throws
// EPageError naming the page when it cannot be read, is too large, is not
// HTML or has no head, and ECommandRefused when a page is named twice.
std::vector<InjectedPage> InjectIntoPages(std::span<const std::filesystem::path> pages, std::string_view lines);

// The changed pages of one folder.
struct PageFolder {
    std::filesystem::path folder;
    std::vector<NamedContent> pages;
};

// The changed pages grouped by folder, in the order first given; a folder
// that is the same folder as setFolder (through any path) comes as
// setFolder, first.
std::vector<PageFolder> ChangedPagesByFolder(std::span<const InjectedPage> pages,
                                             const std::filesystem::path& setFolder);

} // namespace bqw
