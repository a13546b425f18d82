// The command line the benchmark programs share: [--runs N] PICTURE...
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace bqw::bench {

struct Arguments {
    int runs = 0;
    std::vector<std::string> pictures;
};

// The runs (defaultRuns unless given, at least 1) and the pictures; none
// when no picture is named, after the usage line on stderr.
inline std::optional<Arguments> ReadArguments(int argc, char** argv, int defaultRuns, const char* usage)
{
    Arguments arguments{defaultRuns, {}};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc)
            arguments.runs = std::max(1, std::atoi(argv[++i]));
        else
            arguments.pictures.push_back(arg);
    }
    if (arguments.pictures.empty()) {
        std::fprintf(stderr, "usage: %s\n", usage);
        return std::nullopt;
    }
    return arguments;
}

} // namespace bqw::bench
