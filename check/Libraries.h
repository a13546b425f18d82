// libcurl and gumbo, which only a check uses: opened with dlopen the first
// time a check needs them, so that making icons and sets never loads them
// (libcurl alone brings some thirty shared libraries: 6 MB of memory and
// about 10 ms at every start). Their headers still give every function its
// type: the member easy_init of Libcurl is curl_easy_init, and so on.
#pragma once

#include <curl/curl.h>
#include <gumbo.h>

// NOLINTBEGIN(cppcoreguidelines-macro-usage): one list of the names, for the members and their loading
#define BQW_CURL_FUNCTIONS(F)                                                                                         \
    F(global_init) F(global_cleanup) F(easy_init) F(easy_reset) F(easy_setopt) F(easy_perform) F(easy_getinfo)        \
        F(easy_strerror) F(easy_cleanup) F(url) F(url_set) F(url_get) F(url_cleanup) F(free)
#define BQW_GUMBO_FUNCTIONS(F) F(parse_with_options) F(get_attribute)
// NOLINTEND(cppcoreguidelines-macro-usage)

namespace bqw::check {

struct Libcurl {
// NOLINTNEXTLINE(bugprone-macro-parentheses): a name to declare, which parentheses would not take
#define BQW_MEMBER(name) decltype(&::curl_##name) name = nullptr;
    BQW_CURL_FUNCTIONS(BQW_MEMBER)
#undef BQW_MEMBER
};

struct Gumbo {
// NOLINTNEXTLINE(bugprone-macro-parentheses): as above
#define BQW_MEMBER(name) decltype(&::gumbo_##name) name = nullptr;
    BQW_GUMBO_FUNCTIONS(BQW_MEMBER)
#undef BQW_MEMBER
    const GumboOptions* defaultOptions = nullptr; // kGumboDefaultOptions
};

// The library, opened on the first call and kept to the process's end; a
// library that is missing or lacks a function throws ECheck naming the
// Debian package to install.
const Libcurl& Curl();
const Gumbo& GumboParser();

} // namespace bqw::check
