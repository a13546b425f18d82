// The check from its arguments to its exit status.
#include "check/CheckCommand.h"

#include "check/BrowserPicks.h"
#include "check/CheckError.h"
#include "check/Checks.h"
#include "check/HttpFetch.h"
#include "check/JsonReport.h"
#include "check/Libraries.h"
#include "check/LocalFetch.h"
#include "check/Preview.h"
#include "check/TextReport.h"

#include <memory>

namespace bqw::check {
namespace {

// libcurl's global state, set up for the check and released after it.
class CurlGlobal {
public:
    // Paired with the destructor's cleanup, so each check starts libcurl's global state once and
    // releases it once, even when a check throws.
    CurlGlobal() { Curl().global_init(CURL_GLOBAL_DEFAULT); }
    ~CurlGlobal() { Curl().global_cleanup(); }
    CurlGlobal(const CurlGlobal&) = delete;
    CurlGlobal& operator=(const CurlGlobal&) = delete;
};

} // namespace

bool IsAddress(std::string_view page)
{
    return page.starts_with("http://") || page.starts_with("https://");
}

int RunCheck(const CheckOptions& options, std::ostream& out, std::ostream& err)
{
    try {
        // Declared before the fetcher and the site, so it is destroyed after them and libcurl
        // stays set up while they are torn down.
        const CurlGlobal curl;
        std::unique_ptr<Fetcher> fetcher;
        if (IsAddress(options.page)) {
            fetcher = std::make_unique<HttpFetcher>(options.page, options.limits);
        } else {
            fetcher = std::make_unique<LocalFetcher>(options.page, options.root, options.limits);
        }
        // Every check and the preview read this one site; the checks run in a fixed order, each
        // adding lines to the same report.
        const Site site(*fetcher, options.limits);
        Report report;
        report.page = options.page;
        CheckDesktop(site, report);
        CheckIos(site, report);
        CheckWebApp(site, report);
        CheckSearch(site, report);
        report.picks = BrowserPicks(site);
        // The preview is written before the report, so a preview that throws leaves out empty and
        // ends with status 1.
        if (options.preview)
            WritePreview(site, *options.preview);
        if (options.json)
            WriteJsonReport(report, out);
        else
            WriteTextReport(report, options.colour, out);
        out.flush();
        // Errors always fail; warnings fail only with strict; a report holding only Ok lines
        // passes.
        const bool failed = report.has(Level::Error) || (options.strict && report.has(Level::Warning));
        return failed ? kCheckFailed : kCheckPassed;
    } catch (const Exception& e) {
        err << "brightquillwerk-cli: check: " << e.what() << "\n";
        return kCheckFailed;
    }
}

} // namespace bqw::check
