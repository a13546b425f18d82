// The set command: a site's favicon set (render/FaviconSet.h) made and put
// into a folder all at once, with the checks that come before any rendering
// (existing pictures; no file of the set may be one of them) and the report:
// which files are scaled up from which picture, which were kept as they
// were, then the head's lines or the set's account (render/SetReport.h).
// For a site's build it also puts the lines into pages (render/SetPages.h),
// gives the addresses versions (render/CacheBust.h), and writes no file
// whose bytes the folder already holds (render/UnchangedFiles.h).
#pragma once

#include "render/CommandNotes.h"
#include "render/FaviconSet.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace bqw {

struct SetCommand {
    FaviconSetRequest request;
    std::filesystem::path folder;
    // Pages whose head takes the lines (--inject).
    std::vector<std::filesystem::path> pages;
    // The kind of a picture from standard input ("-"), as an extension;
    // none: from its content.
    std::optional<std::string> pictureType;
    bool json = false;      // the account in place of the lines
    bool cacheBust = false; // addresses with ?v= and the file's digest
};

// Each file that a set may write, in the set's order, and what it holds in
// a few words ("16, 32 and 48", "180, opaque"): for the help.
struct SetFileNote {
    std::string name;
    std::string holds;
};
std::vector<SetFileNote> SetFileNotes();

// Runs the command: notes which files were scaled up and which were kept,
// and returns the lines for the page's head (or the account as JSON) once
// the set and its pages are in place. Nothing is written when every file
// and page already holds its bytes. Throws ECommandRefused for a
// picture that is not an existing file or that a file of the set would
// write over (through links too), before anything is rendered; then what
// MakeFaviconSet throws, EPageError for a page that cannot take the lines
// (before anything is written), a failed write, and EInterrupted once a caught
// interrupt has stopped the work (the folder is then as it was).
std::string RunSetCommand(const SetCommand& command, const CommandNote& note);

} // namespace bqw
