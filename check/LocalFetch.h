// A built folder's files. Addresses are file: ones under a root of "/": the
// path, percent-escapes decoded, names a file under the root folder, and
// nothing else is ever opened. A path with a ".." part, one whose symbolic
// links lead out of the root (openat2 with RESOLVE_BENEATH refuses them in
// the kernel, wherever the link is), anything but a regular file and a file
// past the size limit are refused with a reason, never read.
#pragma once

#include "check/CheckLimits.h"
#include "check/Fetch.h"
#include "base/UniqueFd.h"

#include <filesystem>
#include <optional>

namespace bqw::check {

class LocalFetcher final : public Fetcher {
public:
    // The page must lie under the root (default: the page's folder). Throws
    // ECheck when the root cannot be opened or the page is not under it.
    LocalFetcher(const std::filesystem::path& page, const std::optional<std::filesystem::path>& root,
                 const CheckLimits& limits);
    Fetched fetch(const Url& url) override;
    Url pageUrl() const override { return page_; }

private:
    UniqueFd root_;
    Url page_;
    CheckLimits limits_;
};

} // namespace bqw::check
