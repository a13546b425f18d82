// Addresses as the checker resolves them: as browsers do, dot segments
// removed and fragments dropped, a folder's pages on file: addresses whose
// root is the folder's; and robots.txt read as Google reads it.
#include "check/Robots.h"
#include "check/Url.h"

#include <gtest/gtest.h>

namespace bqw {
namespace {

TEST(CheckUrl, ReferencesResolveAsBrowsersResolveThem)
{
    struct Case {
        const char* base;
        const char* reference;
        const char* resolved;
    };
    for (const Case& c : {
             Case{"file:///blog/post.html", "/", "file:///"},
             Case{"file:///blog/post.html", "/favicon.ico", "file:///favicon.ico"},
             Case{"file:///blog/post.html", "icon.svg#dark", "file:///blog/icon.svg"},
             Case{"file:///blog/post.html", "../../../etc/passwd", "file:///etc/passwd"},
             Case{"file:///index.html", "https://cdn.example/i.png", "https://cdn.example/i.png"},
             Case{"http://127.0.0.1:8080/a/b.html", "/m.webmanifest?v=2", "http://127.0.0.1:8080/m.webmanifest?v=2"},
             Case{"http://127.0.0.1:8080/a/b.html", "c/../d.png", "http://127.0.0.1:8080/a/d.png"},
         }) {
        SCOPED_TRACE(std::string(c.base) + " + " + c.reference);
        const auto base = check::ParseUrl(c.base);
        ASSERT_TRUE(base);
        const auto resolved = check::Resolve(*base, c.reference);
        ASSERT_TRUE(resolved);
        EXPECT_EQ(resolved->text, c.resolved);
    }
    const auto page = check::ParseUrl("file:///index.html");
    EXPECT_EQ(check::Shown(*check::Resolve(*page, "/"), *page), "/");
}

TEST(CheckUrl, RobotsTxtIsReadAsGoogleReadsIt)
{
    const std::vector<std::string> image{"googlebot-image", "googlebot", "*"};
    struct Case {
        const char* robots;
        const char* path;
        bool allowed;
    };
    for (const Case& c : {
             Case{"", "/favicon.ico", true},
             Case{"User-agent: *\nDisallow: /", "/favicon.ico", false},
             // The most specific group alone counts.
             Case{"User-agent: *\nDisallow: /\n\nUser-agent: Googlebot-Image\nAllow: /", "/favicon.ico", true},
             Case{"User-agent: Googlebot\nDisallow: /icons/\nUser-agent: *\nAllow: /", "/icons/a.png", false},
             // The longest match decides, Allow on a tie; * and $ as patterns.
             Case{"User-agent: *\nDisallow: /\nAllow: /favicon", "/favicon.ico", true},
             Case{"User-agent: *\nDisallow: /*.ico$", "/favicon.ico", false},
             Case{"User-agent: *\nDisallow: /*.ico$", "/favicon.ico?v=2", true},
             Case{"user-agent: *  # all\ndisallow: /private", "/favicon.ico", true},
         }) {
        SCOPED_TRACE(std::string(c.robots) + " / " + c.path);
        EXPECT_EQ(check::RobotsAllow(c.robots, image, c.path), c.allowed);
    }
}

} // namespace
} // namespace bqw
