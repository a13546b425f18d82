// Hostile SVG drawings through the headless command: a filter that takes
// minutes, text or blurs by the thousand, a file that makes librsvg panic.
// Each ends with a message of one line within a few seconds of processor
// time and a bounded memory (librsvg draws in a child process with limits), and a signal ends a
// drawing in progress at once, as an interrupted run.
#include "CliSupport.h"
#include "TestSupport.h"

#include "base/Exceptions.h"
#include "base/Interrupts.h"
#include "base/Sanitizers.h"
#include "graphics/SvgRenderer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <iostream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace bqw {
namespace {

using test::Quote;
using test::TempDir;
using Clock = std::chrono::steady_clock;

// What a hostile file may cost the command and its drawer together, in
// processor time (which a loaded machine does not stretch) and memory. The
// sanitizers' shadow memory and quarantine take more, and their start more
// time. The drawer's wall-clock bound is ten times its 3 s of processor time.
constexpr double kCpuSeconds = kSanitized ? 15 : 5;
constexpr double kWallSeconds = 40;
constexpr long kMegabytes = kSanitized ? 1024 : 256;

constexpr const char* kOpen = R"(<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64">)";

std::string Repeat(const std::string& text, std::size_t times)
{
    std::string out;
    out.reserve(text.size() * times);
    for (std::size_t i = 0; i < times; ++i)
        out += text;
    return out;
}

std::string Numbered(const std::string& before, const std::string& after, int count)
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += before + std::to_string(i) + after;
    return out;
}

// The command run to its end: its status, output, time (wall-clock, and the
// processor time of it and its drawer) and the peak resident memory of it or
// its drawer, whichever was larger.
struct Measured {
    int status = -1;
    std::string output;
    double seconds = 0;
    double cpuSeconds = 0;
    long megabytes = 0;
};

Measured RunMeasured(const std::vector<std::string>& arguments, const std::filesystem::path& scratch)
{
    int ends[2];
    EXPECT_EQ(::pipe(ends), 0);
    std::vector<std::string> argv{BQW_CLI_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const auto start = Clock::now();
    const pid_t pid = test::StartCommand(argv, scratch, ends[1], ends[1]);
    ::close(ends[1]);
    Measured run;
    char buffer[4096];
    for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;)
        run.output.append(buffer, std::size_t(n));
    ::close(ends[0]);
    rusage usage{};
    int status = 0;
    ::wait4(pid, &status, 0, &usage);
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    run.megabytes = usage.ru_maxrss / 1024; // the largest of it and the children it reaped
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

const std::string kTooLong = "brightquillwerk-cli: The SVG takes too long to draw.\n";
const std::string kTooMuchMemory = "brightquillwerk-cli: The SVG needs too much memory to draw.\n";

TEST(HostileSvg, EachEndsWithAMessageWithinItsBounds)
{
    TempDir dir;
    struct Case {
        const char* name;
        std::string svg;
        std::vector<std::string> messages; // one of them
    };
    const std::string rect = R"~(<rect width="64" height="64" filter="url(#f)"/>)~";
    const Case cases[] = {
        {"a billion octaves of turbulence",
         std::string(kOpen) + R"(<filter id="f"><feTurbulence baseFrequency="0.01" numOctaves="1000000000"/></filter>)" + rect + "</svg>",
         {kTooLong}},
        {"200 morphologies of radius 300",
         std::string(kOpen) + Numbered(R"(<filter id="m)", R"("><feMorphology radius="300"/></filter>)", 200) +
             Numbered(R"~(<rect width="64" height="64" filter="url(#m)~", R"~()"/>)~", 200) + "</svg>",
         {kTooLong}},
        {"3000 wide blurs",
         std::string(kOpen) +
             Numbered(R"(<filter id="b)", R"(" x="-10" y="-10" width="20" height="20"><feGaussianBlur stdDeviation="50"/></filter>)", 3000) +
             Numbered(R"~(<circle cx="32" cy="32" r="30" filter="url(#b)~", R"~()"/>)~", 3000) + "</svg>",
         {kTooLong, kTooMuchMemory}},
        {"49900 blurred rectangles",
         std::string(kOpen) + R"(<filter id="f"><feGaussianBlur stdDeviation="20"/></filter>)" +
             Repeat(R"~(<rect x="3" width="40" height="40" filter="url(#f)"/>)~", 49900) + "</svg>",
         {kTooLong, kTooMuchMemory}},
        {"100 kB of text",
         std::string(kOpen) + R"(<text y="10" font-size="10">)" + Repeat("lorem ipsum dolor sit amet ", 3704) + "</text></svg>",
         {kTooLong, kTooMuchMemory}},
        // librsvg 2.54 panics on it (a Rust panic aborts the process).
        {"a convolution of 21 x 20 with 420 values",
         std::string(kOpen) + R"(<filter id="f"><feConvolveMatrix order="21 20" kernelMatrix=")" + Repeat("1 ", 420) +
             R"("/></filter>)" + rect + "</svg>",
         {"brightquillwerk-cli: SVG error: librsvg crashed on the drawing (Aborted)\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::WriteText(dir / "bad.svg", c.svg);
        for (const std::vector<std::string>& set : {std::vector<std::string>{"--size", "16,256"}, {"--set"}}) {
            const std::string destination = (dir / (set[0] == "--set" ? "site" : "bad.ico")).string();
            std::vector<std::string> arguments = set;
            arguments.insert(arguments.end(), {(dir / "bad.svg").string(), destination});
            const Measured run = RunMeasured(arguments, dir.path());
            std::cout << c.name << " (" << set[0] << "): " << run.seconds << " s, " << run.cpuSeconds
                      << " s of processor time, " << run.megabytes << " MB\n";
            EXPECT_EQ(run.status, 1) << run.output;
            EXPECT_NE(std::find(c.messages.begin(), c.messages.end(), run.output), c.messages.end()) << run.output;
            EXPECT_LT(run.cpuSeconds, kCpuSeconds);
            EXPECT_LT(run.seconds, kWallSeconds);
            EXPECT_LT(run.megabytes, kMegabytes);
            EXPECT_FALSE(std::filesystem::exists(destination));
            std::filesystem::remove_all(destination);
        }
    }
}

// The drawer's process ID once the command has started one.
pid_t DrawerOf(pid_t command)
{
    const std::string path = "/proc/" + std::to_string(command) + "/task/" + std::to_string(command) + "/children";
    for (const auto end = Clock::now() + std::chrono::seconds(10); Clock::now() < end;) {
        std::ifstream children(path);
        pid_t child = 0;
        if (children >> child)
            return child;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return -1;
}

TEST(HostileSvg, ASignalEndsADrawingAtOnce)
{
    TempDir dir;
    test::WriteText(dir / "slow.svg", std::string(kOpen) +
                                          R"(<filter id="f"><feTurbulence baseFrequency="0.01" numOctaves="1000000000"/></filter>)" +
                                          R"~(<rect width="64" height="64" filter="url(#f)"/></svg>)~");
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        const pid_t pid = test::StartCommand({BQW_CLI_PATH, (dir / "slow.svg").string(), (dir / "slow.ico").string()},
                                             dir.path(), STDERR_FILENO, STDERR_FILENO);
        const pid_t drawer = DrawerOf(pid);
        ASSERT_GT(drawer, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(200)); // well into the drawing
        const auto sent = Clock::now();
        ::kill(pid, signal);
        int status = 0;
        ::waitpid(pid, &status, 0);
        const double seconds = std::chrono::duration<double>(Clock::now() - sent).count();
        std::cout << strsignal(signal) << " to the end of the command: " << seconds * 1000 << " ms\n";
        // The bound of 100 ms is the goal; a loaded machine may be slower.
        EXPECT_LT(seconds, 2.0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
        EXPECT_NE(::kill(drawer, 0), 0) << "the drawer outlived the command";
        EXPECT_FALSE(std::filesystem::exists(dir / "slow.ico"));
    }
}

// In this process too: SvgRenderer gives the message, and the next drawing
// of a good file draws.
TEST(HostileSvg, TheRendererRefusesAndGoesOn)
{
    TempDir dir;
    test::WriteText(dir / "slow.svg", std::string(kOpen) +
                                          R"(<filter id="f"><feMorphology radius="300"/></filter>)" +
                                          Repeat(R"~(<rect width="64" height="64" filter="url(#f)"/>)~", 400) + "</svg>");
    const SvgRenderer slow(dir / "slow.svg");
    try {
        slow.render(64, 64, Placement{0, 0, 64, 64});
        ADD_FAILURE() << "drawn";
    } catch (const EPictureTooLarge& e) {
        EXPECT_STREQ(e.what(), "The SVG takes too long to draw");
    }
    test::WriteText(dir / "good.svg", std::string(kOpen) + R"(<rect width="64" height="64" fill="#ff0000"/></svg>)");
    const SvgRenderer good(dir / "good.svg");
    for (const std::int32_t edge : {1, 2, 64}) {
        const RgbaImage image = good.render(edge, edge, Placement{0, 0, double(edge), double(edge)});
        ASSERT_EQ(image.rgba.size(), std::size_t(edge) * std::size_t(edge) * 4);
        EXPECT_EQ(image.rgba[0], 255);
        EXPECT_EQ(image.rgba[3], 255);
    }
}

} // namespace
} // namespace bqw
