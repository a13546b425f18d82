// The command lines that the README, the man page and the help show, and a
// few more for each option, give what they gave when the golden account in
// tests/data/cli/goldens.txt was recorded: the exit status, standard output
// and standard error word for word, and the SHA-256 of every file left in the
// folder they ran in. A usage error's account keeps only its first line: the
// usage that follows it grows with the commands. Each line that does not end
// in a usage error gives the same again with its subcommand named: "icon …",
// and "set …" for "--set …".
//
// To record the account again (after a change meant to change output):
//   BQW_RECORD_CLI_GOLDENS=tests/data/cli/goldens.txt build/bin/bqw_tests --gtest_filter='CliGoldens.*'
#include "CliSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/wait.h>

namespace bqw {
namespace {

namespace fs = std::filesystem;
using test::Quote;
using test::TempDir;

// Each line runs in a folder that holds these pictures and nothing else.
const std::pair<const char*, fs::path> kFixtures[] = {
    {"logo.png", fs::path(BQW_TEST_DATA_DIR) / "cli" / "logo.png"}, // 64 x 64, transparent
    {"small.png", test::CorpusFile("png/basn2c08.png")},              // 32 x 32, opaque
    {"photo.jpg", test::CorpusFile("jpeg/testorig.jpg")}, // 227 x 149
    {"logo.bmp", test::CorpusFile("bmp/g/rgb24.bmp")},    // 127 x 64
    {"logo.svg", fs::path(BQW_TEST_DATA_DIR) / "cli" / "logo.svg"},
    {"icon-192.png", test::CorpusFile("png/basn2c08.png")}, // a picture where a set writes
};

// The arguments as a shell takes them, after the command's name.
const char* const kLines[] = {
    // README
    "--size 16,32,48 logo.png favicon.ico",
    "--depth 8 logo.png favicon.ico",
    "--filter box photo.jpg favicon.ico",
    "--fit contain photo.jpg favicon.ico",
    "logo.png - > favicon.ico",
    "--set --name \"My Site\" logo.svg public/",
    // the man page
    "photo.jpg favicon.ico",
    "--size 32 --depth 8 logo.bmp logo.ico",
    "--size 16,32,48 --filter box logo.png favicon.ico",
    "--depth=32 logo.png - > favicon.ico",
    // the help
    "--filter box --depth=32 photo.jpg favicon.ico",
    // every other option, and the forms getopt takes
    "--filter box --linear photo.jpg favicon.ico",
    "--fit contain --background '#336699' photo.jpg favicon.ico",
    "--fit cover --orient none photo.jpg favicon.ico",
    "--size=32 --depth=8 logo.png favicon.ico",
    "--siz 32 --dep 4 logo.bmp favicon.ico",
    "logo.png favicon.ico --size 48",
    "-- logo.png favicon.ico",
    "--size 16,32 logo.svg favicon.ico",
    "logo.png /dev/stdout > favicon.ico",
    "logo.png favicon.png",
    "--set --href-prefix /static/ photo.jpg public/",
    "--set --href-prefix '' logo.png public",
    "--set --background '#102030' --fit cover --orient none --linear photo.jpg public/",
    "--set --small small.png photo.jpg public/",
    "--set --small 32=small.png --small logo.svg photo.jpg public/",
    "--set --dark logo.svg photo.jpg public/",
    "--name Site --set logo.bmp public",
    "--set logo.svg public/icons/deep",
    // failures
    "missing.jpg favicon.ico",
    "empty.jpg favicon.ico",
    "logo.png a.i",
    "logo.png logo.png",
    "--size 65 logo.png favicon.ico",
    "--set icon-192.png .",
    "--set missing.png public",
    "--set --small missing.png logo.png public",
    "--set empty.png public",
    // usage errors
    "--size 300 logo.png favicon.ico",
    "--set --size 32 logo.png public",
    "--name x logo.png favicon.ico",
    "--linear logo.png favicon.ico",
    "--background '#000000' logo.png favicon.ico",
    "--set logo.png",
    "logo.png",
};

// The "sha256sum" line of a file, as the golden file records it.
std::string Sum(const fs::path& file)
{
    std::string sum;
    test::RunCommand("sha256sum " + Quote(file), &sum);
    return sum.substr(0, sum.find(' '));
}

// What a line did, as the golden file records it: the files are those it
// made or changed (a picture it left as it was is not listed).
std::string Account(const std::string& line)
{
    TempDir dir;
    const fs::path run = dir / "run";
    fs::create_directory(run);
    std::map<std::string, std::vector<std::uint8_t>> fixtures{{"empty.jpg", {}}, {"empty.png", {}}};
    for (const auto& [name, source] : kFixtures)
        fixtures[name] = test::ReadBytes(source);
    for (const auto& [name, bytes] : fixtures)
        test::WriteBytes(run / name, bytes);
    const std::string command = "cd " + Quote(run) + " && { " + Quote(BQW_CLI_PATH) + " " + line + "; } >" +
                                Quote(dir / "stdout") + " 2>" + Quote(dir / "stderr");
    const int status = std::system(command.c_str());
    const int exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ostringstream account;
    account << "exit " << exitCode << "\n";
    for (const char* stream : {"stdout", "stderr"}) {
        const std::vector<std::uint8_t> bytes = test::ReadBytes(dir / stream);
        std::istringstream text(std::string(bytes.begin(), bytes.end()));
        for (std::string textLine; std::getline(text, textLine);) {
            account << stream << " " << textLine << "\n";
            if (exitCode == 2)
                break;
        }
    }
    std::vector<std::string> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(run))
        if (entry.is_regular_file())
            files.push_back(fs::relative(entry.path(), run).string());
    std::sort(files.begin(), files.end());
    for (const std::string& file : files) {
        const auto fixture = fixtures.find(file);
        if (fixture == fixtures.end() || test::ReadBytes(run / file) != fixture->second)
            account << "file " << file << " " << Sum(run / file) << "\n";
    }
    return account.str();
}

const fs::path kGoldens = fs::path(BQW_TEST_DATA_DIR) / "cli" / "goldens.txt";

// The golden file's accounts by line: each block starts with "$ " and the line.
std::map<std::string, std::string> ReadGoldens()
{
    std::map<std::string, std::string> accounts;
    std::ifstream in(kGoldens);
    std::string current;
    for (std::string text; std::getline(in, text);) {
        if (text.rfind("$ ", 0) == 0)
            current = text.substr(2);
        else
            accounts[current] += text + "\n";
    }
    return accounts;
}

TEST(CliGoldens, EveryDocumentedLineGivesTheSameBytesAndMessagesAsBefore)
{
    if (const char* record = std::getenv("BQW_RECORD_CLI_GOLDENS")) {
        std::ofstream out(record);
        for (const char* line : kLines)
            out << "$ " << line << "\n" << Account(line);
        GTEST_SKIP() << "recorded into " << record;
    }
    const std::map<std::string, std::string> goldens = ReadGoldens();
    ASSERT_FALSE(goldens.empty()) << kGoldens;
    for (const char* line : kLines) {
        SCOPED_TRACE(line);
        const auto golden = goldens.find(line);
        ASSERT_NE(golden, goldens.end()) << "no account recorded";
        EXPECT_EQ(Account(line), golden->second);
        // The subcommand named gives the same, but for the usage's words.
        if (golden->second.rfind("exit 2", 0) == 0)
            continue;
        std::string named = line;
        const std::size_t set = named.find("--set ");
        named = set == std::string::npos ? "icon " + named : "set " + named.erase(set, 6);
        SCOPED_TRACE(named);
        EXPECT_EQ(Account(named), golden->second);
    }
}

} // namespace
} // namespace bqw
