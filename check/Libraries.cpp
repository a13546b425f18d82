// Opening libcurl and gumbo: once each, on first use, thread-safe as a
// function's static is; neither is ever closed, as a library whose
// functions may still be pointed to cannot be.
#include "check/Libraries.h"

#include "check/CheckError.h"

#include <bit>
#include <dlfcn.h>
#include <string>

namespace bqw::check {
namespace {

struct Library {
    const char* file;    // the soname the -dev package links to
    const char* package; // the Debian package that installs it
    const char* what;    // what it does in a check
};
constexpr Library kCurl{"libcurl.so.4", "libcurl4", "fetch addresses and resolve links"};
constexpr Library kGumbo{"libgumbo.so.1", "libgumbo1", "read the page's HTML"};

[[noreturn]] void Unusable(const Library& library)
{
    const char* text = dlerror();
    throw ECheck(std::string("the check cannot ") + library.what + ": " + (text ? text : library.file) +
                 "; install the Debian package " + library.package);
}

void* Open(const Library& library)
{
    void* handle = dlopen(library.file, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle)
        Unusable(library);
    return handle;
}

void* Symbol(const Library& library, void* handle, const char* name)
{
    void* symbol = dlsym(handle, name);
    if (!symbol)
        Unusable(library);
    return symbol;
}

} // namespace

const Libcurl& Curl()
{
    static const Libcurl curl = [] {
        void* handle = Open(kCurl);
        Libcurl loaded;
#define BQW_LOAD(name) loaded.name = std::bit_cast<decltype(loaded.name)>(Symbol(kCurl, handle, "curl_" #name));
        BQW_CURL_FUNCTIONS(BQW_LOAD)
#undef BQW_LOAD
        return loaded;
    }();
    return curl;
}

const Gumbo& GumboParser()
{
    static const Gumbo gumbo = [] {
        void* handle = Open(kGumbo);
        Gumbo loaded;
#define BQW_LOAD(name) loaded.name = std::bit_cast<decltype(loaded.name)>(Symbol(kGumbo, handle, "gumbo_" #name));
        BQW_GUMBO_FUNCTIONS(BQW_LOAD)
#undef BQW_LOAD
        loaded.defaultOptions = static_cast<const GumboOptions*>(Symbol(kGumbo, handle, "kGumboDefaultOptions"));
        return loaded;
    }();
    return gumbo;
}

} // namespace bqw::check
