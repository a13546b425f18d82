// brightquillwerk-cli: the window's icon request from the command line, and
// favicons of several sizes, from PNG and SVG pictures with transparency,
// upright as their EXIF orientation says, fitted or with a smoothing filter.
// The usage is kUsage below; the options, PrintHelp.
//
// Exit codes: 0 the icon was written; 1 the picture could not be rendered or the
// icon could not be written (the message on standard error); 2 a usage error;
// 128 + the signal's number when SIGINT, SIGTERM or SIGHUP ended it before the
// icon was in place. A signal that comes once it is in place ends the run as
// written.
#include "base/Exceptions.h"
#include "base/Interrupts.h"
#include "icons/DepthCodes.h"
#include "icons/IcoWriter.h"
#include "icons/ReplaceFiles.h"
#include "icons/WriteFailureMessage.h"
#include "render/FaviconSet.h"
#include "render/FileChecks.h"
#include "render/IconRequest.h"
#include "render/PictureKinds.h"
#include "render/WriteFailure.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <getopt.h>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* kProgram = "brightquillwerk-cli";
constexpr const char* kUsage =
    "usage: brightquillwerk-cli [--size N[,N...]] [--depth BITS] [--filter point|box]\n"
    "                           [--linear] [--fit squeeze|contain|cover] [--background #RRGGBB]\n"
    "                           [--orient exif|none] PICTURE ICON\n"
    "       brightquillwerk-cli --set [--name TEXT] [--href-prefix PATH] [--small PICTURE]\n"
    "                           [--background #RRGGBB] [--fit squeeze|contain|cover] [--linear]\n"
    "                           [--orient exif|none] PICTURE FOLDER";
// The .ico directory stores an edge in one byte, 256 as 0.
constexpr long kMaxIcoEdge = 256;

void PrintHelp()
{
    std::cout << kUsage << "\n\n"
              << "Turns a JPEG, Windows bitmap, PNG or SVG picture into a Windows icon (.ico),\n"
              << "or into a site's whole favicon set (--set).\n"
              << "By default it makes the one-image icon that the Brightquillwerk window makes.\n\n"
              << "  --size N[,N...]     the icon's edge in pixels, 1 to 256 (default 16); a list\n"
              << "                      makes one image per size in one file, smallest first\n"
              << "  --depth BITS        bits per pixel of every image: 1, 4, 8, 24 or 32; by default\n"
              << "                      24, or 32 when the icon has transparent pixels\n"
              << "  --filter point|box  point (default): one picture pixel per icon pixel, as the\n"
              << "                      window samples; box: the mean of each icon pixel's cell\n"
              << "  --linear            the box filter averages in linear light (sRGB decoded, then\n"
              << "                      encoded again), so that fine light and dark detail keeps its\n"
              << "                      brightness\n"
              << "  --fit squeeze|contain|cover\n"
              << "                      a picture that is not square: squeeze (default) fills the icon,\n"
              << "                      contain keeps its shape and centres it on a margin, cover\n"
              << "                      keeps its shape and crops its centre\n"
              << "  --background #RRGGBB  contain's margin in that colour, opaque (default transparent);\n"
              << "                      with --set: under the opaque icons and the manifest's\n"
              << "                      colours (default #ffffff)\n"
              << "  --orient exif|none  exif (default): a JPEG or PNG stands as its EXIF orientation\n"
              << "                      says, as browsers show it; none: the pixels as stored, as\n"
              << "                      the window shows them\n"
              << "  --set               write a site's whole favicon set into FOLDER (made if missing)\n"
              << "                      and print the lines that link it from the page's head:\n"
              << "                      favicon.ico (16, 32, 48), apple-touch-icon.png (180),\n"
              << "                      icon-192.png, icon-512.png, icon-mask.png (maskable, 512),\n"
              << "                      manifest.webmanifest, and icon.svg for an SVG picture;\n"
              << "                      box-filtered, fitted by contain unless --fit says otherwise\n"
              << "  --name TEXT         with --set: the manifest's name (default: the picture's name)\n"
              << "  --href-prefix PATH  with --set: put before each address in the lines (default /)\n"
              << "  --small PICTURE     with --set: a picture drawn for favicon.ico's small sizes\n"
              << "  --help              show this help and exit\n"
              << "  --version           show the version and exit\n\n"
              << "SVG pictures (.svg, .svgz) are drawn at each size; files they refer to are not read.\n"
              << "ICON may be - for standard output. PNG pictures keep their transparency: at 32\n"
              << "bits as alpha, at other depths as the mask (alpha below 128 is transparent).\n"
              << "No gamma or ICC colour management is applied: pixel values are used as stored.\n\n"
              << "Examples:\n"
              << "  brightquillwerk-cli --size 16,32,48 logo.png favicon.ico\n"
              << "  brightquillwerk-cli --filter box --depth=32 photo.jpg favicon.ico\n"
              << "  brightquillwerk-cli logo.png - > favicon.ico\n"
              << "  brightquillwerk-cli --set --name \"My Site\" logo.svg public/\n\n"
              << "Exit status: 0 written, 1 the picture or the icon failed, 2 usage error.\n";
}

int UsageError(const std::string& problem)
{
    std::cerr << kProgram << ": " << problem << "\n" << kUsage << "\n";
    return 2;
}

// The message whole on its own line, then each line of help there is.
int Fail(const std::string& message, std::initializer_list<std::optional<std::string>> help = {})
{
    std::cerr << kProgram << ": " << bqw::DisplayText(message) << "\n";
    for (const std::optional<std::string>& line : help)
        if (line && !line->empty())
            std::cerr << kProgram << ": " << *line << "\n";
    return 1;
}

// An icon file under another extension is written all the same, with a word.
void WarnOfExtension(const std::string& icon)
{
    if (!bqw::ExtensionIs(icon, "ico"))
        std::cerr << kProgram << ": warning: " << icon << " holds a Windows icon, but its name does not end in .ico\n";
}

std::optional<long> ParseNumber(std::string_view text)
{
    long value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// "16,32,48": edges from 1 to 256, each once; sorted ascending. The problem
// for the usage message when it is not such a list.
std::optional<std::string> ParseSizes(std::string_view text, std::vector<std::int64_t>& edges)
{
    edges.clear();
    for (std::size_t start = 0;;) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        const std::string_view item = text.substr(start, comma - start);
        const auto number = ParseNumber(item);
        if (number && *number > kMaxIcoEdge)
            return "--size " + std::string(item) + " is too large: the .ico format holds at most 256 x 256";
        if (!number || *number < 1)
            return "--size takes numbers from 1 to 256, not '" + std::string(item) + "'";
        if (std::find(edges.begin(), edges.end(), *number) != edges.end())
            return "--size lists " + std::string(item) + " twice";
        edges.push_back(*number);
        if (comma == text.size())
            break;
        start = comma + 1;
    }
    std::sort(edges.begin(), edges.end());
    return std::nullopt;
}

// "a, b and c".
std::string ListText(const std::vector<std::string>& items)
{
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            text += i + 1 == items.size() ? " and " : ", ";
        text += items[i];
    }
    return text;
}

std::string SizesText(const std::vector<std::int64_t>& edges)
{
    std::vector<std::string> sizes;
    sizes.reserve(edges.size());
    for (const std::int64_t edge : edges)
        sizes.push_back(std::to_string(edge) + " x " + std::to_string(edge));
    return ListText(sizes);
}

// What stops the icon before any work is done: a name too short for an icon
// file, or standard output on a terminal, where an icon would only garble the
// screen. The message, or nothing.
std::optional<std::string> RefusedDestination(const std::string& icon, bool toStandardOutput)
{
    if (toStandardOutput || bqw::IsStandardOutput(icon)) {
        if (::isatty(STDOUT_FILENO))
            return bqw::CannotWriteIconTo(std::nullopt) + ": it is a terminal; redirect it or name a file";
        return std::nullopt;
    }
    if (bqw::FileNameTooShort(icon))
        return bqw::WriteFailureMessage(icon, {bqw::kNameTooShort});
    return std::nullopt;
}

// Told on standard error once a save has waited a while for another one.
bqw::LockWait SayWhileWaiting(const std::string& icon)
{
    return {[icon] { std::cerr << kProgram << ": waiting for another save of \"" << icon << "\" to end\n"; }};
}

// Writes the line whole on standard output, also through a signal that comes
// while the write waits for a reader: the icon is in place by then, and the
// line says so. A reader that is gone changes nothing about the save.
void SayDone(const std::string& line)
{
    std::cout.flush();
    for (std::size_t done = 0; done < line.size();) {
        const ssize_t n = ::write(STDOUT_FILENO, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += std::size_t(n);
    }
}

// "#rrggbb" as a colour, either letter case.
std::optional<bqw::Rgb> ParseColour(std::string_view text)
{
    if (text.size() != 7 || text[0] != '#')
        return std::nullopt;
    std::uint8_t channels[3] = {};
    for (std::size_t i = 0; i < 3; ++i) {
        const char* start = text.data() + 1 + 2 * i;
        const auto [end, ec] = std::from_chars(start, start + 2, channels[i], 16);
        if (ec != std::errc() || end != start + 2)
            return std::nullopt;
    }
    return bqw::Rgb{channels[0], channels[1], channels[2]};
}

enum Option {
    kSize = 's',
    kDepth = 'd',
    kFilter = 'f',
    kHelp = 'h',
    kVersion = 'V',
    kFit = 0x100,
    kBackground,
    kLinear,
    kOrient,
    kSet,
    kName,
    kHrefPrefix,
    kSmall
};

// The options that only a set takes, and those that a set does not take: one
// name each, for the usage messages.
struct GivenOptions {
    std::vector<std::string> ofSetOnly;
    std::vector<std::string> ofIconOnly;
    bool fit = false;
};

// Writes the favicon set of request.picture into folder, then prints the
// head's lines.
int RunSet(const bqw::FaviconSetRequest& request, const std::string& folder)
{
    for (const std::optional<std::filesystem::path>& picture : {std::optional(request.picture), request.small})
        if (picture && !bqw::NamesExistingFile(picture->string()))
            return Fail(bqw::NotAnExistingFileMessage(picture->string()));
    const bqw::FaviconSet set = bqw::MakeFaviconSet(request);
    for (const bqw::NamedContent& file : set.files)
        for (const std::optional<std::filesystem::path>& picture : {std::optional(request.picture), request.small})
            if (picture)
                bqw::RefuseToWriteOverThePicture(*picture, std::filesystem::path(folder) / file.name);
    for (const bqw::ScaledUp& scaled : set.scaledUp)
        std::cerr << kProgram << ": " << scaled.picture.string() << " is " << scaled.size.width << " x "
                  << scaled.size.height << " pixels: " << ListText(scaled.files)
                  << (scaled.files.size() == 1 ? " is" : " are") << " scaled up from it\n";
    const bqw::WriteReport report = bqw::ReplaceFiles(folder, set.files, {}, SayWhileWaiting(folder));
    if (report.result < 0)
        bqw::ThrowIfInterrupted();
    bqw::ThrowIfWriteFailed(report.destination.empty() ? folder : report.destination, report);
    SayDone(set.headLines);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    bqw::CatchInterrupts();
    bqw::IconRequest request;
    request.requester = bqw::Requester::Command;
    request.transparentAt32 = true; // until --depth says otherwise
    request.orient = true;
    const option options[] = {
        {"size", required_argument, nullptr, kSize},     {"depth", required_argument, nullptr, kDepth},
        {"filter", required_argument, nullptr, kFilter}, {"help", no_argument, nullptr, kHelp},
        {"version", no_argument, nullptr, kVersion},     {"fit", required_argument, nullptr, kFit},
        {"background", required_argument, nullptr, kBackground}, {"linear", no_argument, nullptr, kLinear},
        {"orient", required_argument, nullptr, kOrient},         {"set", no_argument, nullptr, kSet},
        {"name", required_argument, nullptr, kName},             {"href-prefix", required_argument, nullptr, kHrefPrefix},
        {"small", required_argument, nullptr, kSmall},           {nullptr, 0, nullptr, 0},
    };
    bool makeSet = false;
    bqw::FaviconSetRequest set;
    GivenOptions given;
    opterr = 0; // our own messages, with the usage line
    for (;;) {
        int index = -1;
        const int option = getopt_long(argc, argv, ":h", options, &index);
        if (option == -1)
            break;
        // The option as written, for the messages, and its name.
        const std::string written = argv[optind - 1];
        const std::string name = index >= 0 ? std::string("--") + options[index].name : written.substr(0, written.find('='));
        switch (option) {
        case kHelp: PrintHelp(); return 0;
        case kVersion: std::cout << kProgram << " " << BQW_VERSION << "\n"; return 0;
        case kSize:
            given.ofIconOnly.push_back(name);
            if (const auto problem = ParseSizes(optarg, request.edges))
                return UsageError(*problem);
            break;
        case kDepth: {
            given.ofIconOnly.push_back(name);
            const auto number = ParseNumber(optarg);
            const auto code = number ? bqw::DepthCodeForBits(*number) : std::nullopt;
            if (!code)
                return UsageError("--depth takes 1, 4, 8, 24 or 32, not '" + std::string(optarg) + "'");
            request.depthCode = *code;
            request.transparentAt32 = false;
            break;
        }
        case kFilter:
            given.ofIconOnly.push_back(name);
            if (std::string_view(optarg) == "point")
                request.filter = bqw::Filter::Point;
            else if (std::string_view(optarg) == "box")
                request.filter = bqw::Filter::Box;
            else
                return UsageError("--filter takes point or box, not '" + std::string(optarg) + "'");
            break;
        case kFit:
            given.fit = true;
            if (std::string_view(optarg) == "squeeze")
                request.fit = bqw::Fit::Squeeze;
            else if (std::string_view(optarg) == "contain")
                request.fit = bqw::Fit::Contain;
            else if (std::string_view(optarg) == "cover")
                request.fit = bqw::Fit::Cover;
            else
                return UsageError("--fit takes squeeze, contain or cover, not '" + std::string(optarg) + "'");
            break;
        case kBackground:
            request.background = ParseColour(optarg);
            if (!request.background)
                return UsageError("--background takes a colour as #rrggbb, not '" + std::string(optarg) + "'");
            break;
        case kLinear: request.linear = true; break;
        case kOrient:
            if (std::string_view(optarg) == "exif")
                request.orient = true;
            else if (std::string_view(optarg) == "none")
                request.orient = false;
            else
                return UsageError("--orient takes exif or none, not '" + std::string(optarg) + "'");
            break;
        case kSet: makeSet = true; break;
        case kName:
            given.ofSetOnly.push_back(name);
            set.name = optarg;
            break;
        case kHrefPrefix:
            given.ofSetOnly.push_back(name);
            set.hrefPrefix = optarg;
            break;
        case kSmall:
            given.ofSetOnly.push_back(name);
            set.small = std::filesystem::path(optarg);
            break;
        case ':': return UsageError(name + " needs a value");
        case '?':
            // getopt's answer to "--help=x" as well: the option is known, its value is not.
            if (optopt == kHelp || optopt == kVersion)
                return UsageError(name + " takes no value");
            [[fallthrough]];
        default: // an unknown short option is known by its letter alone: it may be one of a group
            return UsageError("unknown option '" + (optopt != 0 ? std::string("-") + char(optopt) : written) + "'");
        }
    }
    const std::vector<std::string> operands(argv + optind, argv + argc);
    if (makeSet) {
        if (!given.ofIconOnly.empty())
            return UsageError(given.ofIconOnly.front() + " is for one icon file: --set makes its own sizes");
        if (operands.size() != 2)
            return UsageError("--set needs a PICTURE and a FOLDER");
        set.picture = operands[0];
        set.folder = operands[1];
        if (given.fit)
            set.fit = request.fit;
        set.background = request.background;
        set.orient = request.orient;
        set.linear = request.linear;
        try {
            return RunSet(set, operands[1]);
        } catch (const bqw::EInterrupted& e) {
            return e.exitStatus();
        } catch (const bqw::EJPEG& e) {
            return Fail(e.what(), {e.libraryText(), bqw::ContentMismatch(set.picture),
                                   set.small ? bqw::ContentMismatch(*set.small) : std::nullopt});
        } catch (const std::bad_alloc&) {
            return Fail("Out of memory");
        } catch (const std::exception& e) {
            return Fail(e.what(), {bqw::ContentMismatch(set.picture),
                                   set.small ? bqw::ContentMismatch(*set.small) : std::nullopt});
        }
    }
    if (!given.ofSetOnly.empty())
        return UsageError(given.ofSetOnly.front() + " belongs to --set");
    if (request.linear && request.filter != bqw::Filter::Box)
        return UsageError("--linear changes how the box filter averages: it needs --filter box");
    if (request.background && request.fit != bqw::Fit::Contain)
        return UsageError("--background colours the margin of --fit contain, and only there");
    if (operands.size() != 2)
        return UsageError("needs a PICTURE and an ICON");
    const std::string& picture = operands[0];
    const std::string& icon = operands[1];
    const bool toStandardOutput = icon == "-";

    try {
        if (!bqw::NamesExistingFile(picture))
            return Fail(bqw::NotAnExistingFileMessage(picture));
        if (const std::optional<std::string> refused = RefusedDestination(icon, toStandardOutput))
            return Fail(*refused);
        bqw::ScratchFolder scratch(icon);
        const bqw::IconDestination destination =
            toStandardOutput ? bqw::IconDestination(bqw::StandardOutput{}) : std::filesystem::path(icon);
        const bqw::IconsWritten report =
            *bqw::RunIconRequest(picture, destination, request, scratch, {}, SayWhileWaiting(icon));
        if (toStandardOutput) {
            bqw::ThrowIfStandardOutputWriteFailed(report);
            return 0;
        }
        bqw::ThrowIfWriteFailed(icon, report);
        if (!bqw::IsStandardOutput(icon)) {
            WarnOfExtension(icon);
            std::ostringstream line;
            line << "Wrote " << icon << ": " << SizesText(request.edges) << " pixels, "
                 << int(bqw::DepthOfCode(report.depthCode).bits) << " bits per pixel, " << report.result << " bytes\n";
            SayDone(line.str());
        }
        return 0;
    } catch (const bqw::EInterrupted& e) {
        return e.exitStatus(); // what the request made is gone by now
    } catch (const bqw::EJPEG& e) {
        // The window shows the number alone; here libjpeg's own text follows it.
        return Fail(e.what(), {e.libraryText(), bqw::ContentMismatch(picture)});
    } catch (const std::bad_alloc&) {
        return Fail("Out of memory");
    } catch (const bqw::EInvalidImageSize& e) {
        return Fail(e.what(), {e.help()});
    } catch (const std::exception& e) {
        return Fail(e.what(), {bqw::ContentMismatch(picture)});
    }
}
