// A site's files over http(s), with libcurl: redirects followed up to the
// limit (to http and https only), each transfer and the whole check bounded
// in time, a body past the size limit cut off with a reason, compressed
// bodies counted as they inflate.
#pragma once

#include "check/CheckLimits.h"
#include "check/Fetch.h"

#include <chrono>
#include <memory>

namespace bqw::check {

class HttpFetcher final : public Fetcher {
public:
    // Throws ECheck for an address that is not http(s).
    HttpFetcher(const std::string& page, const CheckLimits& limits);
    ~HttpFetcher() override;
    HttpFetcher(const HttpFetcher&) = delete;
    HttpFetcher& operator=(const HttpFetcher&) = delete;
    Fetched fetch(const Url& url) override;
    Url pageUrl() const override { return page_; }

private:
    struct Handle;
    std::unique_ptr<Handle> handle_;
    Url page_;
    CheckLimits limits_;
    std::chrono::steady_clock::time_point deadline_;
};

} // namespace bqw::check
