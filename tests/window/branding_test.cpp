// The branding as the window applies it: the trailer at the end of the
// executable gives the title, Label10's caption and the link; a faulty trailer
// shows "Program error!" and keeps what was set before the fault.
#include "TestSupport.h"
#include "Unit1.h"

#include "ProgramBlock.h"

#include <QGuiApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

// The test's environment is passed on to the spawned program with only PATH replaced.
extern char** environ;

namespace {

using bqw::test::TempDir;

std::string LittleEndian(std::int32_t n)
{
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[std::size_t(i)] = char(std::uint32_t(n) >> (8 * i));
    return bytes;
}

// A stand-in executable: some code bytes, then the text block and its length.
std::string WithTrailer(const std::string& text)
{
    // The literal is split because E is a hex digit and would otherwise join the escape; the
    // length counts the text plus its own four bytes, so a 10-byte text ends in 14.
    return "\x7f" "ELF program bytes" + text + LittleEndian(std::int32_t(text.size() + 4));
}

struct Applied {
    QString applicationTitle;
    QString caption;
    QString label10;
    std::string linkTarget;
    int programErrors = 0;
    QString errorCaption;
};

// Makes a form as the program does at start, reading executable's trailer.
Applied MakeForm(const std::filesystem::path& executable)
{
    // What the program block has set before the form is made.
    QGuiApplication::setApplicationDisplayName(QString::fromUtf16(kApplicationTitle));
    // LinkTarget is global and outlives each form, so it is emptied to stop one case from seeing
    // the link left by the one before.
    LinkTarget.clear();
    Applied applied;
    FormHooks options;
    options.executable = executable;
    // The error hook counts its calls and captures the display name at the moment of the error,
    // before any later change to the title.
    options.showProgramError = [&] {
        ++applied.programErrors;
        applied.errorCaption = QGuiApplication::applicationDisplayName();
    };
    // The form reads the trailer while it is being constructed, so everything is captured right
    // after.
    TForm1 form(options);
    applied.applicationTitle = QGuiApplication::applicationDisplayName();
    applied.caption = form.windowTitle();
    applied.label10 = form.Label10.text();
    applied.linkTarget = LinkTarget;
    return applied;
}

struct TrailerCase {
    const char* what;
    std::string file; // the executable's bytes; "" for no file at all
    const char* title;
    const char* label10;
    const char* linkTarget;
    bool programError;
};

TEST(Branding, EveryTrailerIsAppliedOrShowsProgramError)
{
    // A length of 4 covers only the length bytes themselves, leaving an empty text block.
    const std::string trailerOf4 = "code" + LittleEndian(4);
    const TrailerCase cases[] = {
        {"the shipped trailer", WithTrailer("\"Brightquillwerk\"|\"_\"|\"_\"\r\n"), "Brightquillwerk", "_", "_", false},
        {"three items", WithTrailer("\"My Icons\"|\"Visit us\"|\"https://example.org/\""), "My Icons", "Visit us",
         "https://example.org/", false},
        {"items after the third", WithTrailer("\"T\"|\"L\"|\"U\"|\"more\""), "T", "L", "U", false},
        {"an empty second item", WithTrailer("\"A\"||\"C\""), "A", "", "C", false},
        {"an empty first item", WithTrailer("|\"L\"|\"U\""), "", "L", "U", false},
        {"multi-byte text", WithTrailer("\"Ünïcødé ☂\"|\"Über\"|\"x\""), "Ünïcødé ☂", "Über", "x", false},
        {"one item", WithTrailer("\"Only\""), "Only", "Label10", "", true},
        {"two items", WithTrailer("\"A\"|\"B\"|"), "A", "B", "", true},
        {"no file", "", "Brightquillwerk", "Label10", "", true},
        {"a length greater than the file", "abc" + LittleEndian(1000), "Brightquillwerk", "Label10", "", true},
        {"a length below 4", "abcdef" + LittleEndian(3), "Brightquillwerk", "Label10", "", true},
        {"a negative length", "abcdef" + LittleEndian(-5), "Brightquillwerk", "Label10", "", true},
        {"a length of 4", trailerOf4, "Brightquillwerk", "Label10", "", true},
        {"ending in zero bytes", std::string(64, '\0'), "Brightquillwerk", "Label10", "", true},
    };
    for (const TrailerCase& c : cases) {
        // Each case gets a fresh folder; an empty file string writes nothing, so the executable
        // does not exist.
        TempDir dir;
        const auto executable = dir / "brightquillwerk";
        if (!c.file.empty())
            bqw::test::WriteText(executable, c.file);
        const Applied applied = MakeForm(executable);
        EXPECT_EQ(applied.applicationTitle.toStdString(), c.title) << c.what;
        EXPECT_EQ(applied.caption.toStdString(), c.title) << c.what;
        EXPECT_EQ(applied.label10.toStdString(), c.label10) << c.what;
        EXPECT_EQ(applied.linkTarget, c.linkTarget) << c.what;
        EXPECT_EQ(applied.programErrors, c.programError ? 1 : 0) << c.what;
        // In the failing cases the title is the one set before the form was made, and the error is
        // captioned with it.
        if (c.programError) { // captioned with the title as it was at that moment
            EXPECT_EQ(applied.errorCaption.toStdString(), c.title) << c.what;
        }
    }
}

TEST(Branding, AnExecutableThatCannotBeReadShowsProgramError)
{
    TempDir dir;
    // A folder exists under the executable's name but cannot be read as a file.
    std::filesystem::create_directory(dir / "folder");
    const Applied applied = MakeForm(dir / "folder");
    EXPECT_EQ(applied.programErrors, 1);
    EXPECT_EQ(applied.caption.toStdString(), "Brightquillwerk");
}

TEST(Branding, TheShippedProgramCarriesTheShippedTrailer)
{
    const Applied applied = MakeForm(BQW_APP_PATH);
    EXPECT_EQ(applied.programErrors, 0);
    EXPECT_EQ(applied.caption.toStdString(), "Brightquillwerk");
    EXPECT_EQ(applied.label10.toStdString(), "_");
    EXPECT_EQ(applied.linkTarget, "_");
}

TEST(Branding, Label10OpensTheLinkThroughTheShell)
{
    struct Call {
        std::string operation, file, parameters;
        int show;
    };
    // The second trailer has no third item, so the link is empty and the parameters keep both
    // spaces that surround it.
    for (const auto& [trailer, parameters] :
         {std::pair{std::string("\"T\"|\"L\"|\"https://example.org/?q=a b\""), std::string("-new https://example.org/?q=a b ")},
          std::pair{std::string("\"T\"|\"L\""), std::string("-new  ")}}) {
        TempDir dir;
        bqw::test::WriteText(dir / "exe", WithTrailer(trailer));
        QGuiApplication::setApplicationDisplayName(QString::fromUtf16(kApplicationTitle));
        LinkTarget.clear();
        FormHooks options;
        options.executable = dir / "exe";
        // The two-item trailer raises a program error, which this no-op hook absorbs.
        options.showProgramError = [] {};
        TForm1 form(options);
        std::vector<Call> calls;
        form.hooks.shellExecute = [&](std::string_view operation, std::string_view file, std::string_view params,
                                      int show) {
            calls.push_back({std::string(operation), std::string(file), std::string(params), show});
        };
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        QTest::mouseClick(&form.Label10, Qt::LeftButton, {}, form.Label10.rect().center());
        QTest::mouseClick(&form.Label10, Qt::LeftButton, {}, form.Label10.rect().center());
        // Two clicks must make two calls, not one call reused.
        ASSERT_EQ(calls.size(), 2u) << "every click starts the browser anew";
        EXPECT_EQ(calls[0].operation, "open");
        EXPECT_EQ(calls[0].file, "iexplore.exe");
        EXPECT_EQ(calls[0].parameters, parameters);
        EXPECT_EQ(calls[0].show, 1);
    }
}

// The real program, branded with the project's tool, under this test's display:
// its window carries the title, and a click on the link label reaches the
// desktop's opener with the address as one argument.
TEST(Branding, ABrandedCopyOfTheProgramShowsItsTitleAndOpensItsLink)
{
    TempDir dir;
    const auto copy = dir / "brightquillwerk";
    std::filesystem::copy_file(BQW_APP_PATH, copy);
    // The link holds a semicolon so the test can check that the address reaches the opener as a
    // single argument.
    ASSERT_EQ(bqw::test::RunCommand(bqw::test::Quote(BQW_BRAND_TOOL) + " 'Site Icons' 'Visit the site' " +
                                    "'https://example.org/a;b' " + bqw::test::Quote(copy)),
              0);
    // A stand-in opener that records its arguments.
    std::filesystem::create_directory(dir / "bin");
    const auto record = dir / "opened.txt";
    // Each argument is written on its own line to a .part file that is then renamed, so the record
    // only exists once it is complete.
    bqw::test::WriteText(dir / "bin" / "xdg-open",
                         "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > " + bqw::test::Quote(record) +
                             ".part && mv " + bqw::test::Quote(record) + ".part " + bqw::test::Quote(record) + "\n");
    // The script needs the execute bit to run as a command.
    std::filesystem::permissions(dir / "bin" / "xdg-open", std::filesystem::perms::owner_all);

    const std::string path = "PATH=" + (dir / "bin").string() + ":" + std::getenv("PATH");
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::string_view(*e).substr(0, 5) != "PATH=")
            env.emplace_back(*e);
    // The folder holding the recording script goes first in PATH, so the program finds that
    // xdg-open before any other.
    env.push_back(path);
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = copy.string();
    char* argv[] = {program.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()), 0);

    std::string window;
    // The --sync option waits for a visible window with exactly this title, timeout caps the wait
    // at 20 seconds, and head keeps the first match.
    const int found = bqw::test::RunCommand("timeout 20 xdotool search --sync --onlyvisible --name '^Site Icons$' | head -1",
                                            &window);
    EXPECT_EQ(found, 0);
    window = window.substr(0, window.find('\n'));
    ASSERT_FALSE(window.empty()) << "no window titled 'Site Icons'";

    // Label10 runs along the window's foot, centred.
    std::string geometry;
    bqw::test::RunCommand("xdotool getwindowgeometry --shell " + window, &geometry);
    // The geometry output is KEY=value lines, and the number after each key is parsed.
    const auto value = [&](const std::string& key) {
        const auto at = geometry.find(key + "=");
        return std::stoi(geometry.substr(at + key.size() + 1));
    };
    const int width = value("WIDTH"), height = value("HEIGHT");
    // The click lands at the horizontal centre, at a height given as a fraction of the window's
    // height so that it follows the window at any size.
    const std::string click = "xdotool mousemove --window " + window + " " + std::to_string(width / 2) + " " +
                              std::to_string(height - height * 11 / 377) + " click 1";
    EXPECT_EQ(bqw::test::RunCommand(click), 0);
    // The record is polled for up to 100 × 100 ms, which is 10 seconds.
    for (int i = 0; i < 100 && !std::filesystem::exists(record); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));

    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(std::filesystem::exists(record)) << "the click did not reach the opener";
    std::ifstream in(record);
    std::string first, rest;
    std::getline(in, first);
    // Everything after the first line is read to the end; it must be empty, so the opener got
    // exactly one argument.
    std::getline(in, rest, '\0');
    EXPECT_EQ(first, "https://example.org/a;b");
    EXPECT_EQ(rest, "");
}

} // namespace
