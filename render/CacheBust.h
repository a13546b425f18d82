// Addresses that change exactly when their file does: each address of a set's
// file, in the head's lines and in the manifest's icons, gets "?v=" and the
// first 8 hex digits of the file's SHA-256. The same bytes always give the
// same address, so a site's build that makes the same set twice changes
// nothing, and a browser that cached an earlier icon asks for the new one.
#pragma once

#include "icons/ReplaceFiles.h"

#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace bqw {

// "?v=" and the first 8 hex digits of the SHA-256 of bytes.
std::string VersionQuery(std::span<const std::uint8_t> bytes);

// Each file's name and its version query.
using FileVersions = std::map<std::string, std::string, std::less<>>;
FileVersions VersionsOf(std::span<const NamedContent> files);

// address with the version of the file that its last path segment names, in
// place of any query it had (its fragment stays); unchanged when it names
// none of them.
std::string VersionedAddress(std::string_view address, const FileVersions& versions);

// The head's lines with each href="…" versioned.
std::string VersionedHeadLines(std::string_view lines, const FileVersions& versions);

// The manifest's text with the src of each of its icons versioned; written as
// render/WebManifest.h writes it. Throws EInvalidGraphic naming manifestName
// when the text is not a JSON object.
std::string VersionedManifest(std::string_view text, const FileVersions& versions, std::string_view manifestName);

// All of it for a set: the manifest among files (named manifestName, if
// there) gets versioned icon addresses first, so that its own version, in
// the lines, follows them; then the lines.
void CacheBust(std::vector<NamedContent>& files, std::string& headLines, std::string_view manifestName);

} // namespace bqw
