// The set's lines put into arbitrary bytes as a page: it must end in a page
// or in an EPageError with a message naming the page, never in another
// exception, a crash or a hang. A page that took the lines keeps every byte
// outside what it cut, takes the same lines again without a change, and a
// later set's lines in their place.
#include "render/PageInjection.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

const std::string kLines = "<link rel=\"icon\" href=\"/favicon.ico\" sizes=\"32x32\" type=\"image/x-icon\">\n"
                           "<link rel=\"manifest\" href=\"/manifest.webmanifest\">\n"
                           "<meta name=\"theme-color\" content=\"#ffffff\">\n";
const std::string kLater = "<link rel=\"icon\" href=\"/favicon.ico?v=12345678\">\n";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view page(reinterpret_cast<const char*>(data), size);
    std::string once;
    try {
        once = bqw::InjectHeadLines(page, kLines, "page.html");
    } catch (const bqw::EPageError& e) {
        if (std::string_view(e.what()).find("\"page.html\"") == std::string_view::npos)
            std::abort();
        return 0;
    }
    if (once.find(kLines.substr(0, kLines.find('\n'))) == std::string::npos)
        std::abort();
    if (bqw::InjectHeadLines(once, kLines, "page.html") != once)
        std::abort();
    if (bqw::InjectHeadLines(once, kLater, "page.html") != bqw::InjectHeadLines(page, kLater, "page.html"))
        std::abort();
    return 0;
}
