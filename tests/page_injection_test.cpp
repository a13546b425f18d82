// The set's lines put into pages of many shapes: where they go, what goes,
// that every other byte stays, and that a second injection changes nothing.
#include "render/PageInjection.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using bqw::InjectHeadLines;

// A set's lines as the set writes them.
const std::string kLines = "<link rel=\"icon\" href=\"/favicon.ico\" sizes=\"32x32\" type=\"image/x-icon\">\n"
                           "<link rel=\"apple-touch-icon\" href=\"/apple-touch-icon.png\">\n"
                           "<link rel=\"manifest\" href=\"/manifest.webmanifest\">\n"
                           "<meta name=\"theme-color\" content=\"#ffffff\">\n";
// The same lines, indented as the page indents them.
std::string Indented(const std::string& indent, const std::string& eol = "\n")
{
    // Splits kLines at each '\n', then writes every line with indent before it and eol after it.
    // Each line of kLines ends in '\n', so find always succeeds and at lands exactly on the size
    // after the last line. For example, a tab indent with CRLF turns every line into a tab, the
    // line, then CR LF.
    std::string out;
    std::size_t at = 0;
    while (at < kLines.size()) {
        const std::size_t stop = kLines.find('\n', at);
        out += indent + kLines.substr(at, stop - at) + eol;
        at = stop + 1;
    }
    return out;
}

// What another generator leaves: 26 lines.
const std::string kOtherGenerator = R"(    <link rel="shortcut icon" href="/favicon.ico">
    <link rel="icon" type="image/x-icon" href="/favicon.ico">
    <link rel="apple-touch-icon" sizes="57x57" href="/apple-touch-icon-57x57.png">
    <link rel="apple-touch-icon" sizes="60x60" href="/apple-touch-icon-60x60.png">
    <link rel="apple-touch-icon" sizes="72x72" href="/apple-touch-icon-72x72.png">
    <link rel="apple-touch-icon" sizes="76x76" href="/apple-touch-icon-76x76.png">
    <link rel="apple-touch-icon" sizes="114x114" href="/apple-touch-icon-114x114.png">
    <link rel="apple-touch-icon" sizes="120x120" href="/apple-touch-icon-120x120.png">
    <link rel="apple-touch-icon" sizes="144x144" href="/apple-touch-icon-144x144.png">
    <link rel="apple-touch-icon" sizes="152x152" href="/apple-touch-icon-152x152.png">
    <link rel="apple-touch-icon" sizes="180x180" href="/apple-touch-icon.png">
    <link rel="apple-touch-icon-precomposed" href="/apple-touch-icon-precomposed.png">
    <link rel="icon" type="image/png" sizes="16x16" href="/favicon-16x16.png">
    <link rel="icon" type="image/png" sizes="32x32" href="/favicon-32x32.png">
    <link rel="icon" type="image/png" sizes="96x96" href="/favicon-96x96.png">
    <link rel="icon" type="image/png" sizes="192x192" href="/android-chrome-192x192.png">
    <link rel="manifest" href="/site.webmanifest">
    <link rel="mask-icon" href="/safari-pinned-tab.svg" color="#5bbad5">
    <meta name="apple-mobile-web-app-title" content="Site">
    <meta name="msapplication-TileColor" content="#da532c">
    <meta name="msapplication-TileImage" content="/mstile-144x144.png">
    <meta name="msapplication-square70x70logo" content="/mstile-70x70.png">
    <meta name="msapplication-square150x150logo" content="/mstile-150x150.png">
    <meta name="msapplication-wide310x150logo" content="/mstile-310x150.png">
    <meta name="msapplication-config" content="/browserconfig.xml">
    <meta name="theme-color" content="#ffffff">
)";

// One page to inject into. what labels failures through SCOPED_TRACE, page is the input, and
// expected is the exact output of a single injection of kLines.
struct PageCase {
    const char* what;
    std::string page;
    std::string expected;
};

std::vector<PageCase> PageCases()
{
    // The head's lines are indented by two spaces, so the expectations built on top bring the
    // lines in with Indented("  "). The injected lines follow the indent of the head's other
    // lines.
    const std::string top = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n  <meta charset=\"utf-8\">\n";
    const std::string bottom = "</head>\n<body>\n  <p>Hello</p>\n</body>\n</html>\n";
    // <link>s that are no favicon lines, which the page keeps as they are.
    const std::string inertLinks = "  <!-- <link rel=\"icon\" href=\"/commented.ico\"> -->\n"
        "  <template><link rel=\"icon\" href=\"/t.ico\"><template><link rel=icon></template></template>\n"
        "  <script>document.write('<link rel=\"icon\" href=\"/s.ico\"></head>');</script>\n"
        "  <noscript><link rel=\"icon\" href=\"/n.ico\"></noscript>\n"
        "  <title><link rel=\"icon\"></title>\n"
        "  <meta name=\"description\" content='<link rel=\"icon\">'>\n";
    // CRLF endings and a tab indent. The expectations built on it use Indented with a tab and
    // CRLF, so the injected lines copy both the page's indent and its line ending.
    const std::string crlfTop = "<!doctype html>\r\n<html>\r\n<head>\r\n\t<title>T</title>\r\n";
    // In the earlier-set case the two old icon <link>s, the manifest <link> and the
    // apple-mobile-web-app-title <meta> all go. The lines take the first one's place, and the
    // stylesheet <link> after them stays. In the other-generator case all 26 lines go, and the new
    // ones sit between the viewport and application-name <meta>s, which stay. Where the head
    // shares one line with other tags, the expectations put a '\n' before the lines and no indent.
    return {
        {"minimal", top + "  <title>T</title>\n" + bottom, top + "  <title>T</title>\n" + Indented("  ") + bottom},
        {"an earlier set's lines, with another title",
         top + "  <link rel=\"icon\" href=\"/favicon.ico\" sizes=\"32x32\" type=\"image/x-icon\">\n"
               "  <link rel=\"apple-touch-icon\" href=\"/apple-touch-icon.png\">\n"
               "  <link rel=\"stylesheet\" href=\"/site.css\">\n"
               "  <link rel=\"manifest\" href=\"/manifest.webmanifest\">\n"
               "  <meta name=\"apple-mobile-web-app-title\" content=\"Old\">\n" +
             bottom,
         top + Indented("  ") + "  <link rel=\"stylesheet\" href=\"/site.css\">\n" + bottom},
        {"another generator's 26 lines, amid the page's own",
         top + "    <meta name=\"viewport\" content=\"width=device-width\">\n" + kOtherGenerator +
             "    <meta name=\"application-name\" content=\"Site\">\n"
             "    <link rel=\"apple-touch-startup-image\" href=\"/launch.png\">\n" +
             bottom,
         top + "    <meta name=\"viewport\" content=\"width=device-width\">\n" + Indented("    ") +
             "    <meta name=\"application-name\" content=\"Site\">\n"
             "    <link rel=\"apple-touch-startup-image\" href=\"/launch.png\">\n" +
             bottom},
        {"CRLF and tabs", crlfTop + "</head>\r\n<body></body>\r\n</html>\r\n",
         crlfTop + Indented("\t", "\r\n") + "</head>\r\n<body></body>\r\n</html>\r\n"},
        {"CRLF, an old line replaced", crlfTop + "\t<LINK REL='Shortcut Icon' HREF=/favicon.ico>\r\n</head>\r\n",
         crlfTop + Indented("\t", "\r\n") + "</head>\r\n"},
        {"a head on one line", "<html><head><title>T</title></head><body></body></html>",
         "<html><head><title>T</title>\n" + Indented("") + "</head><body></body></html>"},
        {"a favicon line amid others on its line",
         "<html><head><meta charset=utf-8><link rel=icon href=/old.ico><title>T</title></head></html>\n",
         "<html><head><meta charset=utf-8>\n" + Indented("") + "<title>T</title></head></html>\n"},
        {"a favicon line last on a shared line", "<head><link rel=icon href=/old.ico>\n<title>T</title>\n</head>\n",
         "<head>\n" + Indented("") + "<title>T</title>\n</head>\n"},
        {"no </head>: before what ends the head", "<html>\n<head>\n  <title>T</title>\n<body>\n",
         "<html>\n<head>\n  <title>T</title>\n" + Indented("  ") + "<body>\n"},
        {"the page ends in its head", "<head><title>T</title>", "<head><title>T</title>\n" + Indented("")},
        {"text ends the head", "<head>\n  <title>T</title>\n  Hello\n",
         "<head>\n  <title>T</title>\n" + Indented("  ") + "  Hello\n"},
        {"links that are no favicon lines: in a comment, template, script, noscript, title, quoted",
         top + inertLinks + bottom, top + inertLinks + Indented("  ") + bottom},
        {"an <svg> ends the head: its <link> stays",
         "<head>\n<title>T</title>\n<svg><link rel=\"icon\" href=\"/x.ico\"/></svg>\n</head>\n",
         "<head>\n<title>T</title>\n" + Indented("") + "<svg><link rel=\"icon\" href=\"/x.ico\"/></svg>\n</head>\n"},
        {"lines that end in CR, then a stray LF", "\r<head><link rel=\"icon\">\n\n",
         "\r<head>\r" + Indented("", "\r") + "\n"},
        {"a byte order mark, comments and a processing instruction before the head",
         "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!-- built -->\n<!DOCTYPE html>\n<html>\n<head>\n</head>\n",
         "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!-- built -->\n<!DOCTYPE html>\n<html>\n<head>\n" + Indented("") +
             "</head>\n"},
    };
}

TEST(PageInjection, TheLinesGoIntoTheHeadInPlaceOfTheFaviconLinesAndNothingElseChanges)
{
    // Each case is checked three ways: the exact output, that a second injection returns the same
    // bytes, and that a different set replaces this one.
    for (const PageCase& c : PageCases()) {
        // One test body runs every case, so each failure is prefixed with the case's label.
        SCOPED_TRACE(c.what);
        // "index.html" is the page name, which the refusal messages quote, as the next test
        // checks.
        const std::string once = InjectHeadLines(c.page, kLines, "index.html");
        EXPECT_EQ(once, c.expected);
        // Every line of kLines counts as a favicon line. The second call therefore removes them
        // and puts the same lines back in the same place, leaving the page byte for byte as it
        // was.
        EXPECT_EQ(InjectHeadLines(once, kLines, "index.html"), once) << "a second injection changes the page";
        // A later set with other lines takes the earlier one's place as if it came first.
        const std::string other = "<link rel=\"icon\" href=\"/favicon.ico?v=12345678\">\n";
        // other is a single icon line with a query string. The result must equal injecting other
        // into the untouched page, so every line of kLines has to be recognised and removed, and
        // the place the lines go must not shift.
        EXPECT_EQ(InjectHeadLines(once, other, "index.html"), InjectHeadLines(c.page, other, "index.html"));
    }
}

TEST(PageInjection, APageThatCannotTakeTheLinesIsRefusedByName)
{
    struct Case {
        std::string page;
        const char* reason;
    };
    // Each page is paired with a phrase its refusal must contain. The NUL case needs the explicit
    // length 20 (12 bytes of "<html><head>", the NUL, then 7 of "</head>"), because building a
    // std::string from a C string stops at the first NUL. The UTF-16 case is built that way, so
    // only the bytes FF FE and '<' reach the call.
    const Case cases[] = {
        {"", "is not HTML"},
        {"just some text\n", "is not HTML"},
        {"\x89PNG\r\n\x1a\n", "is not HTML"},
        {std::string("<html><head>\0</head>", 20), "is not HTML"},
        {"\xFF\xFE<\0h\0", "UTF-16"},
        {"<!doctype html><html><body><p>Hi</p></body></html>", "has no <head>"},
        {"<!doctype html><title>T</title>", "has no <head>"},
        {"<svg xmlns=\"http://www.w3.org/2000/svg\"/>", "has no <head>"},
        {"<html><head><!-- <link rel=icon> ", "ends inside a comment"},
        {"<html><head><script>var a = '</head>';", "ends inside <script>"},
        {"<html><head><link rel=\"icon href=/x>\n</head>", "ends inside an attribute"},
        {"<html><head><template><link rel=icon></head>", "ends inside <template>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        // Refusals must be bqw::EPageError. Any other exception escapes the try and fails the
        // test, and a normal return is reported as accepted.
        try {
            InjectHeadLines(c.page, kLines, "public/index.html");
            ADD_FAILURE() << "accepted";
        } catch (const bqw::EPageError& e) {
            const std::string message = e.what();
            // The message must quote the given name, double quotes included, alongside the reason.
            EXPECT_NE(message.find("\"public/index.html\""), std::string::npos) << message;
            EXPECT_NE(message.find(c.reason), std::string::npos) << message;
        }
    }
}

TEST(PageInjection, HugePagesAndDeepNestingTakeOnePass)
{
    // 100 MB of body after the head: copied as it is.
    const std::string head = "<html>\n<head>\n<title>T</title>\n</head>\n<body>\n";
    std::string page = head;
    // The 100,000,000 'x' bytes after the head hold no tag, so they must come through untouched.
    page.append(100'000'000, 'x');
    const std::string injected = InjectHeadLines(page, kLines, "big.html");
    // No line of this head is indented, so kLines goes in as it is, straight before </head>.
    const std::string expectedHead = "<html>\n<head>\n<title>T</title>\n" + kLines + "</head>\n<body>\n";
    // Growth of exactly kLines.size() shows that nothing was removed and nothing besides the lines
    // was added.
    ASSERT_EQ(injected.size(), page.size() + kLines.size());
    EXPECT_EQ(injected.substr(0, expectedHead.size()), expectedHead);
    // Compares everything after the injected head with everything after the original head, in
    // place, without copying 100 MB into substrings.
    EXPECT_EQ(injected.compare(expectedHead.size(), std::string::npos, page, head.size()), 0);

    // A head of 200,000 stale favicon lines, 100,000 nested templates and
    // 100,000 unclosed-looking '<' in them: all in one pass.
    std::string big = "<head>\n";
    // All 200,000 stale icon lines must go. The expectation puts kLines straight after "<head>\n",
    // where the first of them was, with no indent since none of them had one.
    for (int i = 0; i < 200'000; ++i)
        big += "<link rel=icon href=/" + std::to_string(i) + ".ico>\n";
    // Each '<' is followed by a space, so it opens no tag. These bytes, nested 100,000 templates
    // deep and closed by the next loop, must come through unchanged.
    for (int i = 0; i < 100'000; ++i)
        big += "<template>< ";
    for (int i = 0; i < 100'000; ++i)
        big += "</template>";
    big += "\n</head>\n";
    // The same templates and closing text as big, with every stale line replaced by kLines alone.
    std::string expected = "<head>\n" + kLines;
    for (int i = 0; i < 100'000; ++i)
        expected += "<template>< ";
    for (int i = 0; i < 100'000; ++i)
        expected += "</template>";
    expected += "\n</head>\n";
    EXPECT_EQ(InjectHeadLines(big, kLines, "big.html"), expected);
}

} // namespace
