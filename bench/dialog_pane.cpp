// How long the open dialog's preview pane takes from a selection to the
// picture in the pane, and how long the selection holds the dialog's thread.
// Not a test: bench/pane-run makes the pictures and runs it (see bench/README.md).
//
//   bqw_pane_bench [--runs N] PICTURE...
//
// Runs offscreen. For each picture: the median time from showPicture() to the
// pane showing the result, the longest time that showPicture() itself took
// (the dialog's thread is blocked only that long), and what the run's peak
// resident memory had reached after it.
#include "PictureDialog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

long PeakKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int runs = 5;
    std::vector<QString> pictures;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else
            pictures.push_back(QString::fromLocal8Bit(argv[i]));
    }
    if (pictures.empty()) {
        std::fprintf(stderr, "usage: bqw_pane_bench [--runs N] PICTURE...\n");
        return 2;
    }
    TPictureDialog dialog(nullptr, TPictureDialog::Kind::Open);
    TPicturePane& pane = dialog.pane();
    std::printf("%-34s %12s %12s %10s %14s\n", "picture", "shown (ms)", "held (ms)", "pane says", "peak RSS (MiB)");
    for (const QString& picture : pictures) {
        std::vector<double> shown;
        double held = 0;
        for (int i = 0; i <= runs; ++i) {
            pane.showPicture({});
            QElapsedTimer timer;
            timer.start();
            pane.showPicture(picture);
            held = std::max(held, double(timer.nsecsElapsed()) / 1e6);
            if (!QTest::qWaitFor([&] { return !pane.reading(); }, 60000)) {
                std::fprintf(stderr, "%s: no result within a minute\n", qPrintable(picture));
                return 1;
            }
            if (i > 0) // the first round warms the file cache
                shown.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        std::printf("%-34s %12.1f %12.2f %10s %14.1f\n", qPrintable(picture.section(u'/', -1)), Median(shown), held,
                    qPrintable(pane.sizeText()), double(PeakKiB()) / 1024.0);
        std::fflush(stdout);
    }
    return 0;
}
