// Addresses, through libcurl's URL parser: a reference resolved against a base
// as browsers resolve it (dot segments removed), and the parts a check needs.
// A built folder's pages are given file: addresses under a root of "/", so
// that one resolver serves both: "/favicon.ico" is the root's own.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace bqw::check {

struct Url {
    std::string text;   // the whole address, normalised
    std::string scheme; // lower case
    std::string host;   // empty for a file: address
    std::string path;   // percent-encoded, starting with "/"
    std::string origin; // scheme://host[:port], or "file://"
    friend bool operator==(const Url& a, const Url& b) { return a.text == b.text; }
};

// The address, or none when it is not one.
std::optional<Url> ParseUrl(std::string_view text);
// The reference (href, src) resolved against base; none when it cannot be.
std::optional<Url> Resolve(const Url& base, std::string_view reference);
// The address with its file name (after the last "/") removed: a scope.
std::string Folder(const Url& url);
// How a report shows the address: its path and query on the page's origin,
// the whole address elsewhere.
std::string Shown(const Url& url, const Url& page);
// The path with its percent-escapes decoded; none when one encodes a NUL.
std::optional<std::string> DecodedPath(const Url& url);

} // namespace bqw::check
