// How long the window takes to show the preview: after the keystroke that
// completes a picture's path (the first render, which decodes the picture),
// and after each change of either list that follows (which renders from the
// samples the first render kept). Beside them, the headless command's time
// for the same picture. Not a test: run it by hand (see bench/README.md).
//
//   bqw_window_bench [--runs N] PICTURE...
//
// Runs offscreen (no display needed). Each round makes a new window, types the
// path's last character, then steps the size list down and up and the depth
// list up and down; every step is timed until the preview box has painted the
// new icon. Prints, per picture, the medians of N rounds (after one to warm
// the caches) in wall and CPU time, the slowest list change, and the targets:
// a list change within one frame (16 ms), the first render at most 1.2 x the
// headless command.
#include "BenchArguments.h"
#include "Unit1.h"

#include "ProgramBlock.h"

#include <QApplication>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr double kFrame = 0.016;         // seconds: one frame at 60 Hz
constexpr double kFirstRenderRatio = 1.2; // the first render against the headless command

// Wall and CPU time (all of the process's threads), in seconds.
struct Took {
    double wall = 0;
    double cpu = 0;
};

double CpuSeconds()
{
    std::timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

Took Time(const std::function<void()>& work)
{
    const auto wall = std::chrono::steady_clock::now();
    const double cpu = CpuSeconds();
    work();
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count(), CpuSeconds() - cpu};
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Series {
    std::vector<double> wall, cpu;
    void add(Took t)
    {
        wall.push_back(t.wall);
        cpu.push_back(t.cpu);
    }
};

struct Failed {};

// Sends a key and waits until the preview box has painted what it did; fails
// unless the preview changed.
Took Step(TForm1& form, const std::function<void()>& sendKey)
{
    const qint64 before = form.Image1.picture().cacheKey();
    const Took took = Time([&] {
        sendKey();
        form.Image1.repaint();
        QApplication::processEvents();
    });
    if (form.Image1.picture().cacheKey() == before) {
        std::fprintf(stderr, "the preview did not change\n");
        throw Failed();
    }
    return took;
}

// The headless command on the picture; the icon's write fails on purpose
// (the rendering is what is timed), so only the wall time is its own.
double Headless(const std::filesystem::path& cli, const std::string& picture)
{
    // Appended piece by piece: GCC 12's -Wrestrict misreads a chain of + here.
    std::string command = "'";
    command += cli.string();
    command += "' '";
    command += picture;
    command += "' /dev/null/x.ico > /dev/null 2>&1";
    return Time([&] { [[maybe_unused]] const int status = std::system(command.c_str()); }).wall;
}

bool Bench(const std::string& picture, int runs, const std::filesystem::path& cli)
{
    const QString path = QString::fromStdString(picture);
    Series first, listChange, sizeChange, depthChange;
    std::vector<double> headless;
    for (int round = 0; round <= runs; ++round) {
        TForm1 form;
        // A failed render leaves the preview as it was, which Step reports.
        form.hooks.showException = [](const std::exception& e) { std::fprintf(stderr, "error: %s\n", e.what()); };
        form.show();
        // All but the last character names no file: nothing renders yet.
        form.Edit1.setText(path.left(path.size() - 1));
        const Took typed = Step(form, [&] { QTest::keyClick(&form.Edit1, path.back().toLatin1()); });
        const auto list = [&](QWidget& control, Qt::Key key) {
            return Step(form, [&] { QTest::keyClick(&control, key); });
        };
        const Took steps[4] = {
            list(form.ComboBox1, Qt::Key_Down), // 16 -> 32 pixels
            list(form.ComboBox1, Qt::Key_Up),   // 32 -> 16
            list(form.ComboBox2, Qt::Key_Up),   // 24 -> 8 bits
            list(form.ComboBox2, Qt::Key_Down), // 8 -> 24
        };
        const double cliTook = Headless(cli, picture);
        if (round == 0) // warms the caches
            continue;
        first.add(typed);
        for (int i = 0; i < 4; ++i) {
            listChange.add(steps[i]);
            (i < 2 ? sizeChange : depthChange).add(steps[i]);
        }
        headless.push_back(cliTook);
    }

    const double slowest = *std::max_element(listChange.wall.begin(), listChange.wall.end());
    const double median = Median(listChange.wall);
    const double ratio = Median(first.wall) / Median(headless);
    const bool listMet = median <= kFrame;
    const bool firstMet = ratio <= kFirstRenderRatio;
    std::printf("%s\n", picture.c_str());
    std::printf("  first render (last keystroke):  %7.1f ms wall, %7.1f ms CPU\n", Median(first.wall) * 1000,
                Median(first.cpu) * 1000);
    std::printf("  list change, size:              %7.2f ms wall, %7.2f ms CPU\n", Median(sizeChange.wall) * 1000,
                Median(sizeChange.cpu) * 1000);
    std::printf("  list change, depth:             %7.2f ms wall, %7.2f ms CPU\n", Median(depthChange.wall) * 1000,
                Median(depthChange.cpu) * 1000);
    std::printf("  list change, all %3zu:           %7.2f ms wall (slowest %.2f ms), target <= %.0f ms: %s\n",
                listChange.wall.size(), median * 1000, slowest * 1000, kFrame * 1000, listMet ? "pass" : "FAIL");
    std::printf("  headless command:               %7.1f ms wall\n", Median(headless) * 1000);
    std::printf("  first render / headless:        %7.2f, target <= %.1f: %s\n", ratio, kFirstRenderRatio,
                firstMet ? "pass" : "FAIL");
    return listMet && firstMet;
}

} // namespace

int main(int argc, char** argv)
{
    const auto arguments = bqw::bench::ReadArguments(argc, argv, 5, "bqw_window_bench [--runs N] PICTURE...");
    if (!arguments)
        return 2;
    const int runs = arguments->runs;
    std::vector<std::string> pictures;
    for (const std::string& picture : arguments->pictures)
        pictures.push_back(std::filesystem::absolute(picture).string());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const std::filesystem::path cli = std::filesystem::path(argv[0]).parent_path() / "brightquillwerk-cli";

    QApplication app(argc, argv);
    SetUpApplication(app);
    std::printf("median of %d round(s) after a warm-up round; CPU time is the whole process's\n", runs);
    bool met = true;
    try {
        for (const std::string& picture : pictures)
            met = Bench(picture, runs, cli) && met;
    } catch (const Failed&) {
        return 1;
    }
    std::printf(met ? "All targets met.\n" : "Some targets missed (FAIL above).\n");
    return 0;
}
