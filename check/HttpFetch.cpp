// One libcurl easy handle for the whole check, so that its connections are
// reused.
#include "check/HttpFetch.h"

#include "check/CheckError.h"

#include "check/Libraries.h"

#include <algorithm>

namespace bqw::check {

// Fetches the page and the files it names through one libcurl easy handle. The constructor makes
// the handle, and fetch resets it before each transfer so no option carries over from the last one
// while its connections can still be reused. The constructor also fixes the page address and
// starts the deadline for the whole check. Each fetch then takes the smaller of the time left and
// the per-transfer limit, caps the body, and turns libcurl's result and the HTTP status into
// either found or a reason in error. Handle keeps the libcurl type out of the header and frees the
// handle through the loaded library.
struct HttpFetcher::Handle {
    struct Free {
        void operator()(CURL* handle) const { Curl().easy_cleanup(handle); }
    };
    std::unique_ptr<CURL, Free> curl;
};

namespace {

// Shared with Write through CURLOPT_WRITEDATA: where the bytes go, how many may arrive, and
// whether the cap ended the transfer.
struct Body {
    std::vector<std::uint8_t>* bytes;
    std::size_t limit;
    bool tooLarge = false;
};

std::size_t Write(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& body = *static_cast<Body*>(user);
    const std::size_t bytes = size * count;
    // The cap counts bytes as the callback receives them, after decoding, so a small compressed
    // body that inflates past it is stopped too. Returning less than was given makes libcurl fail
    // the transfer, and tooLarge lets fetch report that failure as size rather than as a write
    // error.
    if (body.bytes->size() + bytes > body.limit) {
        body.tooLarge = true;
        return 0; // ends the transfer
    }
    body.bytes->insert(body.bytes->end(), data, data + bytes);
    return bytes;
}

std::string Mib(std::size_t bytes)
{
    // Whole units, truncated: 5 MiB gives "5 MiB", 1.5 MiB gives "1 MiB", 512 KiB gives "512 KiB".
    return bytes >= (std::size_t(1) << 20) ? std::to_string(bytes >> 20) + " MiB" : std::to_string(bytes >> 10) + " KiB";
}

} // namespace

HttpFetcher::HttpFetcher(const std::string& page, const CheckLimits& limits)
    : handle_(std::make_unique<Handle>()), limits_(limits),
      deadline_(std::chrono::steady_clock::now() + std::chrono::seconds(limits.totalSeconds))
{
    const auto url = ParseUrl(page);
    if (!url || (url->scheme != "http" && url->scheme != "https"))
        throw ECheck("\"" + page + "\" is not an http or https address");
    page_ = *url;
    handle_->curl.reset(Curl().easy_init());
    if (!handle_->curl)
        throw ECheck("libcurl could not start");
}

HttpFetcher::~HttpFetcher() = default;

Fetched HttpFetcher::fetch(const Url& url)
{
    Fetched fetched;
    fetched.url = url;
    if (url.scheme != "http" && url.scheme != "https") {
        fetched.error = "is not an http or https address";
        return fetched;
    }
    // Whole seconds, truncated, so 0.9 s left counts as none and the file is reported without a
    // request.
    const long left = std::chrono::duration_cast<std::chrono::seconds>(deadline_ - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
        fetched.error = "not fetched: the check took longer than " + std::to_string(limits_.totalSeconds) + " s";
        return fetched;
    }
    const long transfer = std::min(left, limits_.transferSeconds);
    // Only the page's own address gets the page limit; every other address gets the file limit.
    const std::size_t limit = url == page_ ? limits_.maxPageBytes : limits_.maxFileBytes;
    const Libcurl& api = Curl();
    CURL* curl = handle_->curl.get();
    api.easy_reset(curl);
    Body body{&fetched.body, limit};
    char errorText[CURL_ERROR_SIZE] = {};
    api.easy_setopt(curl, CURLOPT_URL, url.text.c_str());
    api.easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    api.easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    api.easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    api.easy_setopt(curl, CURLOPT_MAXREDIRS, limits_.maxRedirects);
    api.easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, std::min(transfer, limits_.connectSeconds));
    api.easy_setopt(curl, CURLOPT_TIMEOUT, transfer);
    api.easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    api.easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    // Refuses a body whose declared length is already past the cap, before it is read; Write
    // covers bodies of unknown or wrong length.
    api.easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limit));
    api.easy_setopt(curl, CURLOPT_USERAGENT, "brightquillwerk-cli-check");
    api.easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Write);
    api.easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    api.easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    const CURLcode result = api.easy_perform(curl);

    char* effective = nullptr;
    // After redirects the result is reported under the address finally served, when libcurl gives
    // one that parses.
    if (api.easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
        if (const auto final = ParseUrl(effective))
            fetched.url = *final;
    api.easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &fetched.status);
    char* type = nullptr;
    if (api.easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type)
        fetched.contentType = type;

    // Size is tested first, as a body stopped by Write also ends with a failing result. Only a
    // completed 200 is found, so a 204 or 304 is reported as a status, and any body that is not
    // found is dropped below.
    if (body.tooLarge || result == CURLE_FILESIZE_EXCEEDED) {
        fetched.error = "is larger than " + Mib(limit) + "; not read";
    } else if (result == CURLE_OPERATION_TIMEDOUT) {
        fetched.error = "did not arrive within " + std::to_string(transfer) + " s";
    } else if (result == CURLE_TOO_MANY_REDIRECTS) {
        fetched.error = "redirects more than " + std::to_string(limits_.maxRedirects) + " times";
    } else if (result != CURLE_OK) {
        fetched.error = std::string("could not be fetched: ") + (errorText[0] ? errorText : api.easy_strerror(result));
    } else if (fetched.status >= 400) {
        fetched.error = fetched.status == 404 ? "not found (404)" : "is served with status " + std::to_string(fetched.status);
    } else if (fetched.status != 200) {
        fetched.error = "is served with status " + std::to_string(fetched.status);
    } else {
        fetched.found = true;
    }
    if (!fetched.found)
        fetched.body.clear();
    return fetched;
}

} // namespace bqw::check
