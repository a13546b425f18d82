// How long the window takes to show the preview after the keystroke that
// completes a picture's path, beside the headless command's time for the same
// picture. Not a test: run it by hand (see bench/README.md).
//
//   bqw_window_bench PICTURE [RUNS]
//
// Runs offscreen (no display needed). Prints the median of RUNS keystrokes and
// of RUNS runs of brightquillwerk-cli (from the same bin/ folder), and their ratio.
#include "Unit1.h"

#include "ProgramBlock.h"

#include <QApplication>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double Seconds(Clock::time_point from)
{
    return std::chrono::duration<double>(Clock::now() - from).count();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: bqw_window_bench PICTURE [RUNS]\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const std::string picture = std::filesystem::absolute(argv[1]).string();
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const std::filesystem::path cli = std::filesystem::path(argv[0]).parent_path() / "brightquillwerk-cli";

    QApplication app(argc, argv);
    SetUpApplication(app);
    TForm1 form;
    form.hooks.showException = [](const std::exception& e) { std::fprintf(stderr, "error: %s\n", e.what()); };
    form.show();

    const QString path = QString::fromStdString(picture);
    std::vector<double> window, headless;
    for (int i = 0; i <= runs; ++i) {
        // All but the last character names no file: nothing renders yet.
        form.Edit1.setText(path.left(path.size() - 1));
        const qint64 before = form.Image1.picture().cacheKey();
        const auto start = Clock::now();
        QTest::keyClick(&form.Edit1, path.back().toLatin1());
        form.Image1.repaint();
        QApplication::processEvents();
        const double took = Seconds(start);
        if (form.Image1.picture().cacheKey() == before) {
            std::fprintf(stderr, "the preview did not change\n");
            return 1;
        }
        form.Edit1.clear();

        const auto cliStart = Clock::now();
        const std::string command = "'" + cli.string() + "' '" + picture + "' /dev/null/x.ico > /dev/null 2>&1";
        std::system(command.c_str()); // the write fails on purpose: the rendering is what is timed
        const double cliTook = Seconds(cliStart);
        if (i > 0) { // the first round warms the caches
            window.push_back(took);
            headless.push_back(cliTook);
        }
    }
    const double w = Median(window), h = Median(headless);
    std::printf("preview after the last keystroke: %.1f ms (median of %d)\n", w * 1000, runs);
    std::printf("headless command:                 %.1f ms (median of %d)\n", h * 1000, runs);
    std::printf("ratio: %.2f (target: at most 1.2)\n", w / h);
    return 0;
}
