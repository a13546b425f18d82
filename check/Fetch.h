// Fetching a site's files: from a built folder (LocalFetch.h) or over
// http(s) (HttpFetch.h), with one result for both, so that the checks never
// know which it was.
#pragma once

#include "check/Url.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bqw::check {

struct Fetched {
    bool found = false;  // the file's bytes came
    std::string error;   // why not: "not found", "took longer than 30 s", ...
    long status = 0;     // the HTTP status; 0 for a folder's file
    std::optional<std::string> contentType; // as served; none from a folder
    std::vector<std::uint8_t> body;
    Url url;             // where the bytes came from, after redirects
};

class Fetcher {
public:
    virtual ~Fetcher() = default;
    // Never throws for the file's own faults: they are its error.
    virtual Fetched fetch(const Url& url) = 0;
    // The address of the page as given (a file is put under the root).
    virtual Url pageUrl() const = 0;
};

} // namespace bqw::check
