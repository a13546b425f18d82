// The set and the icon in a site's build, through the command: the lines put
// into pages and nothing rewritten on a second run (bytes and modification
// times), the JSON account read back, versioned addresses, a page that cannot
// take the lines stopping everything; a picture from standard input; and
// --batch giving the bytes of single runs, going on past failures and bad
// lines, and stopping at a signal with what it wrote in place.
#include "TestSupport.h"

#include "base/Sha256.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <sstream>
#include <sys/stat.h>

namespace bqw {
namespace {

namespace fs = std::filesystem;
using test::Quote;
using test::TempDir;
using Json = nlohmann::json;

// The command's exit status, its standard output and error apart, run in dir.
int RunIn(const std::string& arguments, std::string& out, std::string& err, const TempDir& dir,
        const std::string& input = "/dev/null")
{
    const int status = test::RunCommand("cd " + Quote(dir.path()) + " && { " + Quote(BQW_CLI_PATH) + " " + arguments +
                                        " <" + input + " >out.txt 2>err.txt; }");
    const auto o = test::ReadBytes(dir / "out.txt"), e = test::ReadBytes(dir / "err.txt");
    out.assign(o.begin(), o.end());
    err.assign(e.begin(), e.end());
    return status;
}

std::string Text(const fs::path& file)
{
    const auto bytes = test::ReadBytes(file);
    return {bytes.begin(), bytes.end()};
}

// Each file of a folder (and the folder itself, as ".") by name: its bytes
// and its modification time in nanoseconds.
std::map<std::string, std::pair<std::string, std::int64_t>> Snapshot(const fs::path& folder)
{
    const auto stamp = [](const fs::path& path) {
        struct stat st{};
        ::stat(path.c_str(), &st);
        return std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    };
    std::map<std::string, std::pair<std::string, std::int64_t>> files{{".", {"", stamp(folder)}}};
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file())
            files[entry.path().filename().string()] = {Text(entry.path()), stamp(entry.path())};
    return files;
}

constexpr char kPage[] = "<!DOCTYPE html>\r\n<html lang=\"en\">\r\n<head>\r\n\t<meta charset=\"utf-8\">\r\n"
                         "\t<link rel=\"shortcut icon\" href=\"/old.ico\">\r\n"
                         "\t<!-- <link rel=\"icon\" href=\"/commented.ico\"> -->\r\n"
                         "\t<title>Shop</title>\r\n</head>\r\n<body><p>Hi</p></body>\r\n</html>\r\n";

TEST(SiteBuild, TheLinesGoIntoThePagesAndASecondRunWritesNothing)
{
    TempDir dir;
    fs::copy_file(test::CorpusFile("png/basn6a08.png"), dir / "logo.png");
    fs::create_directories(dir / "public" / "about");
    test::WriteText(dir / "public" / "index.html", kPage);
    // A page that is a link to the page's source: the link stays, its target takes the lines.
    test::WriteText(dir / "about.html", "<html><head><title>About</title></head></html>");
    fs::create_symlink("../../about.html", dir / "public" / "about" / "index.html");
    ::chmod((dir / "public" / "index.html").c_str(), 0640);
    const std::string command =
        "set --inject public/index.html --inject public/about/index.html --cache-bust logo.png public";
    std::string out, err;
    ASSERT_EQ(RunIn(command, out, err, dir), 0) << err;
    const std::string lines = out;
    const std::string page = Text(dir / "public" / "index.html");
    // The lines in place of the old one, in the page's indentation and line ends; the rest as it was.
    std::string expected = kPage;
    std::string indented;
    std::istringstream in(lines);
    for (std::string line; std::getline(in, line);)
        indented += "\t" + line + "\r\n";
    const std::string old = "\t<link rel=\"shortcut icon\" href=\"/old.ico\">\r\n";
    expected.replace(expected.find(old), old.size(), indented);
    EXPECT_EQ(page, expected);
    EXPECT_TRUE(fs::is_symlink(dir / "public" / "about" / "index.html"));
    EXPECT_NE(Text(dir / "about.html").find(lines.substr(0, lines.find('\n'))), std::string::npos);
    struct stat st{};
    ASSERT_EQ(::stat((dir / "public" / "index.html").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u) << "the page keeps its mode";

    // Every address carries the version of its file, in the lines and the manifest.
    for (const char* name : {"favicon.ico", "favicon-96x96.png", "apple-touch-icon.png", "manifest.webmanifest"}) {
        const std::string version = "/" + std::string(name) + "?v=" +
                                    Sha256Hex(test::ReadBytes(dir / "public" / name)).substr(0, 8) + "\"";
        EXPECT_NE(lines.find(version), std::string::npos) << name << "\n" << lines;
    }
    const Json manifest = Json::parse(Text(dir / "public" / "manifest.webmanifest"));
    for (const Json& icon : manifest["icons"]) {
        const std::string src = icon["src"];
        const std::string file = src.substr(src.rfind('/') + 1, src.find('?') - src.rfind('/') - 1);
        EXPECT_EQ(src.substr(src.find('?')), "?v=" + Sha256Hex(test::ReadBytes(dir / "public" / file)).substr(0, 8));
    }

    // Again: not a byte and not a modification time changes, and the command says what it kept.
    const auto before = Snapshot(dir / "public");
    const auto aboutBefore = Snapshot(dir.path()).at("about.html");
    ASSERT_EQ(RunIn(command, out, err, dir), 0) << err;
    EXPECT_EQ(out, lines);
    EXPECT_EQ(Snapshot(dir / "public"), before);
    EXPECT_EQ(Snapshot(dir.path()).at("about.html"), aboutBefore);
    EXPECT_NE(err.find("unchanged, not written: public/favicon.ico, "), std::string::npos) << err;
    EXPECT_NE(err.find("public/index.html and public/about/index.html\n"), std::string::npos) << err;

    // Another picture: the files and their versions change, the pages follow.
    fs::copy_file(test::CorpusFile("png/basn2c08.png"), dir / "logo.png", fs::copy_options::overwrite_existing);
    ASSERT_EQ(RunIn(command, out, err, dir), 0) << err;
    EXPECT_NE(out, lines);
    EXPECT_NE(Text(dir / "public" / "index.html").find(out.substr(0, out.find('\n'))), std::string::npos);
    EXPECT_EQ(Text(dir / "public" / "index.html").find("old.ico"), std::string::npos);
}

TEST(SiteBuild, TheJsonAccountReadsBackAsTheFilesAre)
{
    TempDir dir;
    fs::copy_file(test::CorpusFile("jpeg/testorig.jpg"), dir / "logo.jpg");
    fs::create_directory(dir / "site");
    test::WriteText(dir / "site" / "index.html", "<html><head></head></html>");
    std::string lines, out, err;
    ASSERT_EQ(RunIn("set logo.jpg site", lines, err, dir), 0) << err;
    fs::remove(dir / "site" / "favicon.ico");
    ASSERT_EQ(RunIn("set --json --inject site/index.html logo.jpg site", out, err, dir), 0) << err;
    ASSERT_EQ(out.find('\n'), out.size() - 1) << "one line";
    const Json account = Json::parse(out);
    EXPECT_EQ(account["version"], 1);
    std::vector<std::string> names;
    for (const Json& file : account["files"]) {
        const std::string name = file["name"];
        names.push_back(name);
        const auto bytes = test::ReadBytes(dir / "site" / name);
        EXPECT_EQ(file["bytes"], bytes.size()) << name;
        EXPECT_EQ(file["sha256"], Sha256Hex(bytes)) << name;
        // Only the file that was gone is written again.
        EXPECT_EQ(file["status"], name == "favicon.ico" ? "written" : "kept") << name;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"favicon.ico", "favicon-96x96.png", "apple-touch-icon.png", "icon-192.png",
                                               "icon-512.png", "icon-mask.png", "manifest.webmanifest"}));
    EXPECT_EQ(account["files"][0]["type"], "image/x-icon");
    EXPECT_EQ(account["files"][0]["sizes"], Json({"16x16", "32x32", "48x48"}));
    EXPECT_EQ(account["files"][2]["sizes"], Json({"180x180"}));
    std::string joined;
    for (const Json& line : account["lines"])
        joined += line.get<std::string>() + "\n";
    EXPECT_EQ(joined, lines);
    EXPECT_EQ(account["pages"], Json::parse(R"([{"path": "site/index.html", "status": "written"}])"));
}

TEST(SiteBuild, APageThatCannotTakeTheLinesStopsTheSetBeforeAnythingIsWritten)
{
    TempDir dir;
    fs::copy_file(test::CorpusFile("jpeg/testorig.jpg"), dir / "logo.jpg");
    fs::create_directory(dir / "site");
    test::WriteText(dir / "site" / "good.html", "<html><head></head></html>");
    test::WriteText(dir / "site" / "data.html", std::string("\x89PNG\r\n\x1a\n\0\0", 10));
    test::WriteText(dir / "site" / "nohead.html", "<!doctype html><p>text</p>");
    struct Case {
        const char* page;
        const char* message; // after the page's name
    };
    for (const Case& c : {Case{"site/nohead.html", ""}, Case{"site/data.html", ""}, Case{"site/missing.html", "cannot be read"},
                          Case{"site", ""}}) {
        SCOPED_TRACE(c.page);
        const auto before = Snapshot(dir / "site");
        std::string out, err;
        EXPECT_EQ(RunIn("set --inject site/good.html --inject " + std::string(c.page) + " logo.jpg site", out, err, dir), 1);
        EXPECT_NE(err.find(std::string("\"") + c.page + "\""), std::string::npos) << err;
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        EXPECT_EQ(Snapshot(dir / "site"), before);
        EXPECT_EQ(out, "");
    }
    std::string out, err;
    EXPECT_EQ(RunIn("set --inject site/good.html --inject ./site/good.html logo.jpg site", out, err, dir), 1);
    EXPECT_NE(err.find("twice"), std::string::npos) << err;
}

TEST(SiteBuild, APictureFromStandardInputGivesTheBytesOfItsFile)
{
    TempDir dir;
    fs::copy_file(test::CorpusFile("png/basn6a08.png"), dir / "logo.png");
    fs::copy_file(test::CorpusFile("jpeg/testorig.jpg"), dir / "photo.jpg");
    std::string out, err;
    for (const std::string picture : {"logo.png", "photo.jpg"}) {
        SCOPED_TRACE(picture);
        ASSERT_EQ(RunIn("--size 16,32 " + picture + " file.ico", out, err, dir), 0) << err;
        ASSERT_EQ(RunIn("--size 16,32 - piped.ico", out, err, dir, picture), 0) << err;
        EXPECT_EQ(test::ReadBytes(dir / "piped.ico"), test::ReadBytes(dir / "file.ico"));
        EXPECT_EQ(out, "Wrote piped.ico: 16 x 16 and 32 x 32 pixels, " +
                           std::string(picture == "logo.png" ? "32" : "24") + " bits per pixel, " +
                           std::to_string(fs::file_size(dir / "piped.ico")) + " bytes\n");
    }
    // --type names the kind: a wrong one fails as that kind would.
    EXPECT_EQ(RunIn("--type png - typed.ico", out, err, dir, "logo.png"), 0) << err;
    EXPECT_EQ(RunIn("--type jpg - typed.ico", out, err, dir, "logo.png"), 1);
    EXPECT_NE(err.find("JPEG"), std::string::npos) << err;
    EXPECT_EQ(RunIn("--type png logo.png typed.ico", out, err, dir), 1);
    EXPECT_NE(err.find("--type names the kind of a picture read from standard input"), std::string::npos) << err;
    test::WriteText(dir / "text.txt", "plain words");
    EXPECT_EQ(RunIn("- x.ico", out, err, dir, "text.txt"), 1);
    EXPECT_NE(err.find("of no kind this program takes"), std::string::npos) << err;
    EXPECT_EQ(RunIn("- x.ico", out, err, dir), 1);
    EXPECT_NE(err.find("standard input is empty"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(dir / "x.ico"));
    // The set too, named by --name.
    ASSERT_EQ(RunIn("set --name Logo logo.png a", out, err, dir), 0) << err;
    ASSERT_EQ(RunIn("set --name Logo - b", out, err, dir, "logo.png"), 0) << err;
    for (const char* name : {"favicon.ico", "icon-512.png", "manifest.webmanifest"})
        EXPECT_EQ(test::ReadBytes(dir / "b" / name), test::ReadBytes(dir / "a" / name)) << name;
}

// Pictures of both kinds, and the single runs' icons of them.
struct BatchFixture {
    TempDir dir;
    std::vector<std::string> pictures;
    BatchFixture()
    {
        fs::create_directories(dir / "in");
        fs::create_directories(dir / "one");
        fs::create_directories(dir / "out");
        for (const char* file : {"png/basn6a08.png", "png/basn2c08.png", "jpeg/testorig.jpg", "jpeg/hopper.jpg"}) {
            const std::string name = fs::path(file).filename().string();
            fs::copy_file(test::CorpusFile(file), dir / "in" / name);
            pictures.push_back(name);
        }
    }
};

TEST(SiteBuild, ABatchGivesTheBytesOfSingleRunsAndGoesOnPastFailures)
{
    BatchFixture f;
    const TempDir& dir = f.dir;
    std::string out, err;
    std::string list, nulList;
    for (const std::string& picture : f.pictures) {
        ASSERT_EQ(RunIn("--size 16,32 --filter box in/" + picture + " one/" + picture + ".ico", out, err, dir), 0) << err;
        list += "in/" + picture + "\tout/" + picture + ".ico\n";
        nulList += "in/" + picture + std::string(1, '\0') + "out/nul-" + picture + ".ico" + std::string(1, '\0');
    }
    // A missing picture, a line of three names and a blank line amid them.
    test::WriteText(dir / "list.txt", "in/missing.jpg out/missing.ico\n" + list.substr(0, list.find('\n') + 1) +
                                          "\none two three\r\n" + list.substr(list.find('\n') + 1));
    EXPECT_EQ(RunIn("--size 16,32 --filter box --batch list.txt", out, err, dir), 1);
    for (const std::string& picture : f.pictures) {
        EXPECT_EQ(test::ReadBytes(dir / "out" / (picture + ".ico")), test::ReadBytes(dir / "one" / (picture + ".ico")))
            << picture;
        EXPECT_NE(out.find("Wrote out/" + picture + ".ico: 16 x 16 and 32 x 32 pixels"), std::string::npos) << out;
    }
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 4) << out;
    EXPECT_EQ(err, "brightquillwerk-cli: in/missing.jpg: \"in/missing.jpg\" is not an existing file.\n"
                   "brightquillwerk-cli: list.txt: line 4 skipped: it holds more than two names: put a tab between a "
                   "picture and an icon whose names hold spaces\n");

    // NUL-separated from standard input, every pair good: status 0, one JSON line each.
    test::WriteText(dir / "nul.list", nulList);
    ASSERT_EQ(RunIn("--size 16,32 --filter box --batch -0 --json -", out, err, dir, "nul.list"), 0) << err;
    std::istringstream lines(out);
    std::size_t count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
        const Json report = Json::parse(line);
        const std::string picture = f.pictures.at(count);
        EXPECT_EQ(report["line"], count + 1);
        EXPECT_EQ(report["status"], "written");
        EXPECT_EQ(report["icon"], "out/nul-" + picture + ".ico");
        EXPECT_EQ(report["sizes"], Json({16, 32}));
        EXPECT_EQ(report["bytes"], fs::file_size(dir / "one" / (picture + ".ico")));
        EXPECT_EQ(test::ReadBytes(dir / "out" / ("nul-" + picture + ".ico")),
                  test::ReadBytes(dir / "one" / (picture + ".ico")));
    }
    EXPECT_EQ(count, f.pictures.size());
    EXPECT_EQ(err, "");

    // Failed and skipped pairs as JSON too; an odd NUL list ends in a picture without an icon.
    test::WriteText(dir / "odd.list", std::string("in/missing.png\0o.ico\0in/basn6a08.png", 36));
    ASSERT_EQ(RunIn("--batch --null --json odd.list", out, err, dir), 1);
    std::istringstream odd(out);
    std::string first, second;
    std::getline(odd, first);
    std::getline(odd, second);
    EXPECT_EQ(Json::parse(first)["status"], "failed");
    EXPECT_NE(Json::parse(first)["error"].get<std::string>().find("not an existing file"), std::string::npos);
    EXPECT_EQ(Json::parse(second), Json::parse(R"({"line": 2, "status": "skipped",
        "error": "has a picture and no icon: the list ends after it"})"));

    // Usage: -0 and --json (for icon) go with --batch, which takes one list or none.
    for (const char* arguments : {"-0 a.png b.ico", "--json a.png b.ico", "--batch a b", "--batch --type png"})
        EXPECT_EQ(RunIn(arguments, out, err, dir), 2) << arguments;
}

TEST(SiteBuild, ASignalStopsABatchWithWhatItWroteInPlace)
{
    BatchFixture f;
    const TempDir& dir = f.dir;
    // Two pairs, then the list stays open: the batch waits for a third line when the signal comes.
    const std::string script =
        "cd " + Quote(dir.path()) + " && mkfifo list && { " + Quote(BQW_CLI_PATH) +
        " --batch list >out.txt 2>err.txt & pid=$!; exec 3>list; "
        "printf 'in/basn6a08.png\\tout/a.ico\\nin/hopper.jpg\\tout/b.ico\\n' >&3; "
        "for i in $(seq 600); do [ -e out/b.ico ] && break; sleep 0.05; done; sleep 0.2; kill -TERM $pid; "
        "wait $pid; echo $? >status.txt; exec 3>&-; }";
    ASSERT_EQ(test::RunCommand(script), 0);
    EXPECT_EQ(Text(dir / "status.txt"), "143\n");
    EXPECT_TRUE(fs::exists(dir / "out" / "a.ico"));
    EXPECT_TRUE(fs::exists(dir / "out" / "b.ico"));
    EXPECT_EQ(std::count_if(fs::directory_iterator(dir / "out"), fs::directory_iterator{}, [](const auto&) { return true; }),
              2);
}

} // namespace
} // namespace bqw
