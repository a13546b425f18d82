// The check from its arguments to its exit status.
#include "check/CheckCommand.h"

#include "check/BrowserPicks.h"
#include "check/CheckError.h"
#include "check/Checks.h"
#include "check/HttpFetch.h"
#include "check/JsonReport.h"
#include "check/LocalFetch.h"
#include "check/Preview.h"
#include "check/TextReport.h"

#include <curl/curl.h>
#include <memory>
#include <vector>

namespace bqw::check {
namespace {

constexpr const char* kUsage = "usage: brightquillwerk-cli check [--root DIR] [--strict] [--json] [--preview FILE.png] PAGE";

// libcurl's global state, set up for the check and released after it.
class CurlGlobal {
public:
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
    ~CurlGlobal() { curl_global_cleanup(); }
    CurlGlobal(const CurlGlobal&) = delete;
    CurlGlobal& operator=(const CurlGlobal&) = delete;
};

bool IsAddress(const std::string& page)
{
    return page.rfind("http://", 0) == 0 || page.rfind("https://", 0) == 0;
}

} // namespace

int RunCheck(const CheckOptions& options, std::ostream& out, std::ostream& err)
{
    const CurlGlobal curl;
    try {
        std::unique_ptr<Fetcher> fetcher;
        if (IsAddress(options.page)) {
            if (options.root) {
                err << "brightquillwerk-cli: check: --root is for a page file, not an address\n" << kUsage << "\n";
                return kCheckUsage;
            }
            fetcher = std::make_unique<HttpFetcher>(options.page, options.limits);
        } else {
            fetcher = std::make_unique<LocalFetcher>(options.page, options.root, options.limits);
        }
        const Site site(*fetcher, options.limits);
        Report report;
        report.page = options.page;
        CheckDesktop(site, report);
        CheckIos(site, report);
        CheckWebApp(site, report);
        CheckSearch(site, report);
        report.picks = BrowserPicks(site);
        if (options.preview)
            WritePreview(site, *options.preview);
        if (options.json)
            WriteJsonReport(report, out);
        else
            WriteTextReport(report, options.colour, out);
        out.flush();
        const bool failed = report.has(Level::Error) || (options.strict && report.has(Level::Warning));
        return failed ? kCheckFailed : kCheckPassed;
    } catch (const Exception& e) {
        err << "brightquillwerk-cli: check: " << e.what() << "\n";
        return kCheckFailed;
    }
}

std::optional<CheckOptions> ParseCheckArguments(int argc, const char* const* argv, std::ostream& err)
{
    CheckOptions options;
    std::vector<std::string> pages;
    const auto usage = [&](const std::string& problem) {
        err << "brightquillwerk-cli: check: " << problem << "\n" << kUsage << "\n";
        return std::nullopt;
    };
    bool optionsEnd = false;
    for (int i = 0; i < argc; ++i) {
        const std::string argument = argv[i];
        const auto value = [&](const std::string& name) -> std::optional<std::string> {
            if (argument.size() > name.size() && argument.compare(0, name.size() + 1, name + "=") == 0)
                return argument.substr(name.size() + 1);
            if (argument == name && i + 1 < argc)
                return std::string(argv[++i]);
            return std::nullopt;
        };
        if (optionsEnd || argument.empty() || argument[0] != '-' || argument == "-") {
            pages.push_back(argument);
        } else if (argument == "--") {
            optionsEnd = true;
        } else if (argument == "--strict") {
            options.strict = true;
        } else if (argument == "--json") {
            options.json = true;
        } else if (argument == "--root" || argument.rfind("--root=", 0) == 0) {
            const auto root = value("--root");
            if (!root || root->empty())
                return usage("--root needs a folder");
            options.root = *root;
        } else if (argument == "--preview" || argument.rfind("--preview=", 0) == 0) {
            const auto preview = value("--preview");
            if (!preview || preview->empty())
                return usage("--preview needs a file name");
            options.preview = *preview;
        } else {
            return usage("unknown option " + argument);
        }
    }
    if (pages.size() != 1)
        return usage(pages.empty() ? "which page? name an HTML file or an http(s) address" : "one page at a time");
    options.page = pages.front();
    return options;
}

} // namespace bqw::check
