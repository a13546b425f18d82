// How long the PNG encoder takes and how small its files are, for the
// pictures a website's icons are made of. Not a test: run it by hand (see
// bench/README.md).
//
//   bqw_png_bench [--runs N] PICTURE.png...
//
// Each picture is decoded once, then encoded N times (after one to warm the
// caches) in the smallest layout and as 8-bit RGBA (an icon file's PNG
// image). Prints the medians of the wall and CPU time and each file's size.
#include "BenchArguments.h"
#include "base/FileData.h"
#include "graphics/PngDecoder.h"
#include "graphics/PngEncoder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <string>
#include <vector>

namespace {

using namespace bqw;

double CpuMs()
{
    return double(std::clock()) * 1000.0 / CLOCKS_PER_SEC;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The medians of runs encodings, wall and CPU milliseconds, and the size.
struct Timing {
    double wallMs;
    double cpuMs;
    std::size_t bytes;
};

Timing Time(const RgbaImage& image, PngColours colours, int runs)
{
    std::size_t bytes = EncodePng(image, colours).size();
    std::vector<double> wall, cpu;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = CpuMs();
        bytes = EncodePng(image, colours).size();
        cpu.push_back(CpuMs() - cpuStart);
        wall.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    return {Median(wall), Median(cpu), bytes};
}

} // namespace

int main(int argc, char** argv)
{
    const auto arguments = bench::ReadArguments(argc, argv, 9, "bqw_png_bench [--runs N] PICTURE.png...");
    if (!arguments)
        return 2;
    const int runs = arguments->runs;
    const std::vector<std::string>& pictures = arguments->pictures;
    std::printf("| picture | size | smallest: wall | CPU | bytes | RGBA: wall | CPU | bytes |\n");
    std::printf("|---|---|---:|---:|---:|---:|---:|---:|\n");
    try {
        for (const std::string& picture : pictures) {
            const RgbaImage image = DecodePng(ReadWholeFile(picture));
            const Timing smallest = Time(image, PngColours::Smallest, runs);
            const Timing rgba = Time(image, PngColours::Rgba, runs);
            std::printf("| %s | %d x %d | %.1f ms | %.1f ms | %zu | %.1f ms | %.1f ms | %zu |\n", picture.c_str(),
                        image.width, image.height, smallest.wallMs, smallest.cpuMs, smallest.bytes, rgba.wallMs,
                        rgba.cpuMs, rgba.bytes);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bqw_png_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
