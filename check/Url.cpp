// libcurl's CURLU handle, one per call, freed by its owner.
#include "check/Url.h"

#include "check/Libraries.h"

#include <memory>

namespace bqw::check {
namespace {

struct UrlFree {
    // Lets unique_ptr free a CURLU handle through libcurl's own cleanup call.
    void operator()(CURLU* handle) const { Curl().url_cleanup(handle); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlFree>;

struct CurlFree {
    void operator()(char* text) const { Curl().free(text); }
};

std::string Part(CURLU* handle, CURLUPart part, unsigned flags = 0)
{
    char* raw = nullptr;
    // Any libcurl error, or a null result, becomes an empty string. A part the address lacks thus
    // reads as empty.
    if (Curl().url_get(handle, part, &raw, flags) != CURLUE_OK || !raw)
        return {};
    // The string is copied out of libcurl's buffer before owned frees it at scope end.
    const std::unique_ptr<char, CurlFree> owned(raw);
    return raw;
}

std::optional<Url> FromHandle(CURLU* handle)
{
    Url url;
    url.text = Part(handle, CURLUPART_URL);
    url.scheme = Part(handle, CURLUPART_SCHEME);
    url.host = Part(handle, CURLUPART_HOST);
    url.path = Part(handle, CURLUPART_PATH);
    // Addresses without a whole text or a path are refused, so every Url returned has both.
    if (url.text.empty() || url.path.empty())
        return std::nullopt;
    if (url.scheme == "file") {
        // libcurl writes file:/// itself as "file://(nil)": the text is ours.
        const std::string query = Part(handle, CURLUPART_QUERY);
        url.origin = "file://" + url.host;
        url.text = url.origin + url.path + (query.empty() ? "" : "?" + query);
    } else {
        // libcurl reports a port only when the address names one, so the origin carries an
        // explicit port alone.
        const std::string port = Part(handle, CURLUPART_PORT);
        url.origin = url.scheme + "://" + url.host + (port.empty() ? "" : ":" + port);
    }
    return url;
}

} // namespace

std::optional<Url> ParseUrl(std::string_view text)
{
    const UrlHandle handle(Curl().url());
    // CURLU_NON_SUPPORT_SCHEME lets libcurl take schemes that it cannot fetch itself.
    if (!handle || Curl().url_set(handle.get(), CURLUPART_URL, std::string(text).c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    return FromHandle(handle.get());
}

std::optional<Url> Resolve(const Url& base, std::string_view reference)
{
    const UrlHandle handle(Curl().url());
    if (!handle || Curl().url_set(handle.get(), CURLUPART_URL, base.text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    // A fragment never reaches the server; an empty reference is the base itself.
    const std::string ref(reference.substr(0, reference.find('#')));
    // Setting a second URL on a handle that already holds the base makes libcurl resolve it as a
    // reference against that base, dot segments included.
    if (!ref.empty() &&
        Curl().url_set(handle.get(), CURLUPART_URL, ref.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    // Clearing the fragment also removes any fragment the base carried.
    Curl().url_set(handle.get(), CURLUPART_FRAGMENT, nullptr, 0);
    return FromHandle(handle.get());
}

std::string Folder(const Url& url)
{
    // The query is cut first, so a '/' inside it is not taken for the folder's end: an address
    // ending "/a/b.png?x=/y" gives the text up to and including "/a/".
    const auto query = url.text.find('?');
    const std::string noQuery = url.text.substr(0, query);
    return noQuery.substr(0, noQuery.rfind('/') + 1);
}

std::string Shown(const Url& url, const Url& page)
{
    // Only an address on the page's own origin is shortened to its path and query.
    if (url.origin != page.origin)
        return url.text;
    return url.text.substr(url.origin.size());
}

std::optional<std::string> DecodedPath(const Url& url)
{
    std::string decoded;
    for (std::size_t i = 0; i < url.path.size(); ++i) {
        const auto hex = [](char c) -> int {
            if (c >= '0' && c <= '9')
                return c - '0';
            if (c >= 'a' && c <= 'f')
                return c - 'a' + 10;
            if (c >= 'A' && c <= 'F')
                return c - 'A' + 10;
            return -1;
        };
        // An escape needs two hex digits after '%'. Anything else, such as "%4" at the end or
        // "%zz", is kept as written.
        if (url.path[i] == '%' && i + 2 < url.path.size() && hex(url.path[i + 1]) >= 0 && hex(url.path[i + 2]) >= 0) {
            const int value = hex(url.path[i + 1]) * 16 + hex(url.path[i + 2]);
            // "%00" would put a NUL inside the path, so the whole path is refused instead.
            if (value == 0)
                return std::nullopt;
            decoded += static_cast<char>(value);
            i += 2;
        } else {
            decoded += url.path[i];
        }
    }
    return decoded;
}

} // namespace bqw::check
