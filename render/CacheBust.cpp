// Versioned addresses of a set's files.
#include "render/CacheBust.h"

#include "base/Exceptions.h"
#include "base/Sha256.h"

#include <nlohmann/json.hpp>

namespace bqw {
namespace {

using Json = nlohmann::ordered_json;

// Short enough to read, long enough that two versions of an icon never meet.
constexpr std::size_t kVersionDigits = 8;

} // namespace

// The first kVersionDigits hex digits of the digest, after "?v="; identical bytes always give the
// same query.
std::string VersionQuery(std::span<const std::uint8_t> bytes)
{
    return "?v=" + Sha256Hex(bytes).substr(0, kVersionDigits);
}

FileVersions VersionsOf(std::span<const NamedContent> files)
{
    FileVersions versions;
    // emplace keeps the first file when two share a name.
    for (const NamedContent& file : files)
        versions.emplace(file.name, VersionQuery(file.bytes));
    return versions;
}

std::string VersionedAddress(std::string_view address, const FileVersions& versions)
{
    // find returns npos when there is no '#', so min turns that into the end of the address; a '?'
    // only counts when it comes before the fragment.
    const std::size_t fragment = std::min(address.find('#'), address.size());
    const std::size_t pathEnd = std::min(address.find('?'), fragment);
    const std::string_view path = address.substr(0, pathEnd);
    const std::size_t slash = path.rfind('/');
    // Only the last segment is looked up: "img/a.png?x=1#top" gives path "img/a.png" and name
    // "a.png". If a.png is known, the result is "img/a.png?v=" plus its digits plus "#top", with
    // the old query dropped.
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto version = versions.find(name);
    if (version == versions.end())
        return std::string(address);
    return std::string(path) + version->second + std::string(address.substr(fragment));
}

std::string VersionedHeadLines(std::string_view lines, const FileVersions& versions)
{
    constexpr std::string_view kHref = " href=\"";
    std::string out;
    for (;;) {
        // Only double-quoted values preceded by a space are found; an href with no closing quote,
        // like no href at all, ends the loop with the rest copied unchanged.
        const std::size_t at = lines.find(kHref);
        const std::size_t valueBegin = at == std::string_view::npos ? at : at + kHref.size();
        const std::size_t valueEnd = at == std::string_view::npos ? at : lines.find('"', valueBegin);
        if (valueEnd == std::string_view::npos) {
            out += lines;
            return out;
        }
        out += lines.substr(0, valueBegin);
        out += VersionedAddress(lines.substr(valueBegin, valueEnd - valueBegin), versions);
        // Cutting at valueEnd keeps the closing quote in lines, so the next round copies it and
        // the search resumes after this value.
        lines.remove_prefix(valueEnd);
    }
}

std::string VersionedManifest(std::string_view text, const FileVersions& versions, std::string_view manifestName)
{
    // With exceptions off, bad JSON comes back as a discarded value instead of throwing.
    Json manifest = Json::parse(text, nullptr, false);
    if (manifest.is_discarded() || !manifest.is_object())
        throw EInvalidGraphic(std::string(manifestName) + " is not a JSON object");
    if (auto icons = manifest.find("icons"); icons != manifest.end() && icons->is_array())
        for (Json& icon : *icons)
            if (icon.is_object())
                if (auto src = icon.find("src"); src != icon.end() && src->is_string())
                    *src = VersionedAddress(src->get<std::string>(), versions);
    // As render/WebManifest.cpp writes it; the tests hold the two together.
    return manifest.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

void CacheBust(std::vector<NamedContent>& files, std::string& headLines, std::string_view manifestName)
{
    // Versions are taken from the bytes as given. Only the manifest's own entry is replaced once
    // its text changes, so the head line points at the rewritten file.
    FileVersions versions = VersionsOf(files);
    for (NamedContent& file : files) {
        if (file.name != manifestName)
            continue;
        const std::string text = VersionedManifest({reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size()},
                                                   versions, manifestName);
        file.bytes.assign(text.begin(), text.end());
        versions[file.name] = VersionQuery(file.bytes);
    }
    headLines = VersionedHeadLines(headLines, versions);
}

} // namespace bqw
