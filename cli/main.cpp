// brightquillwerk-cli: the window's icon request from the command line.
//
//   brightquillwerk-cli [--size N] [--depth BITS] PICTURE ICON
//
// Exit codes: 0 the icon was written; 1 the picture could not be rendered or the
// icon could not be written (the message on standard error); 2 a usage error.
#include "graphics/Exceptions.h"
#include "render/IconRequest.h"

#include <charconv>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

namespace {

constexpr const char* kUsage = "usage: brightquillwerk-cli [--size N] [--depth BITS] PICTURE ICON";

void PrintHelp()
{
    std::cout << kUsage << "\n\n"
              << "Turns a JPEG or Windows bitmap picture into a one-image Windows icon (.ico),\n"
              << "as the Brightquillwerk window does.\n\n"
              << "  --size N       the icon's edge in pixels: 16 (default), 32, or 1 to 32768\n"
              << "  --depth BITS   bits per pixel: 1, 4, 8, 24 (default) or 32\n"
              << "  --help         show this help and exit\n"
              << "  --version      show the version and exit\n\n"
              << "Exit status: 0 written, 1 the picture or the icon failed, 2 usage error.\n";
}

int UsageError(const std::string& problem)
{
    std::cerr << "brightquillwerk-cli: " << problem << "\n" << kUsage << "\n";
    return 2;
}

std::optional<long> ParseNumber(std::string_view text)
{
    long value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::optional<std::uint8_t> DepthCodeForBits(long bits)
{
    switch (bits) {
    case 1: return 0;
    case 4: return 1;
    case 8: return 2;
    case 24: return 3;
    case 32: return 4;
    default: return std::nullopt;
    }
}

int Fail(const std::string& message)
{
    std::cerr << bqw::DisplayText(message) << "\n";
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    bqw::IconChoice choice;
    long bits = 24;
    std::vector<std::string> operands;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            PrintHelp();
            return 0;
        }
        if (arg == "--version") {
            std::cout << "brightquillwerk-cli " << BQW_VERSION << "\n";
            return 0;
        }
        if (arg == "--size" || arg == "--depth") {
            if (i + 1 >= argc)
                return UsageError(std::string(arg) + " needs a value");
            const std::string_view value = argv[++i];
            const auto number = ParseNumber(value);
            if (arg == "--size") {
                if (!number || *number < 1 || *number > 32768)
                    return UsageError("--size takes a number from 1 to 32768, not '" + std::string(value) + "'");
                choice.edge = *number;
            } else {
                const auto code = number ? DepthCodeForBits(*number) : std::nullopt;
                if (!code)
                    return UsageError("--depth takes 1, 4, 8, 24 or 32, not '" + std::string(value) + "'");
                choice.depthCode = code;
                bits = *number;
            }
            continue;
        }
        if (arg == "--") {
            for (++i; i < argc; ++i)
                operands.emplace_back(argv[i]);
            break;
        }
        if (arg.size() > 1 && arg[0] == '-')
            return UsageError("unknown option '" + std::string(arg) + "'");
        operands.emplace_back(arg);
    }
    if (operands.size() != 2)
        return UsageError("needs a PICTURE and an ICON");
    const std::string& picture = operands[0];
    const std::string& icon = operands[1];

    try {
        if (!bqw::NamesExistingFile(picture))
            return Fail(bqw::NotAnExistingFileMessage(picture));
        bqw::ScratchFolder scratch;
        const auto report = bqw::RunIconRequest(picture, icon, choice, scratch);
        if (report && report->result < 0)
            return Fail(bqw::WriteFailureMessage(icon, *report));
        std::cout << "Wrote " << icon << ": " << choice.edge << " x " << choice.edge << " pixels, " << bits
                  << " bits per pixel, " << (report ? report->result : 0) << " bytes\n";
        return 0;
    } catch (const std::bad_alloc&) {
        return Fail("Out of memory");
    } catch (const std::exception& e) {
        return Fail(e.what());
    }
}
