/*
 * Holds the command line's grammar as data: a row per command (icon, set, check) and a row per
 * option. Each option row carries a bit set of the commands that accept it, its help text and an
 * apply function. The apply function writes the option's value into the shared Request, or returns
 * the problem as a phrase with no subject, such as "takes ..." or "lists 16 twice". Several apply
 * functions write the same value into both the icon and the set parts of the Request, so one flag
 * serves both commands. Once every option has been applied, the command row's check function
 * rejects combinations that no single option can see, and its take function moves the operands
 * into place.
 */
#include "cli/CommandTable.h"

#include "render/ListText.h"
#include "render/StandardInputPicture.h"

#include <algorithm>
#include <charconv>

namespace bqw::cli {
namespace {

// The .ico directory stores an edge in one byte, 256 as 0.
constexpr long kMaxIcoEdge = 256;

// Reads a base-10 number that must fill the whole text. "12a" stops at 'a' and gives none, as do
// "", " 12" and a value too large for long. A leading '-' parses, so callers check the range
// themselves.
std::optional<long> ParseNumber(std::string_view text)
{
    long value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// What a choice's value says when it is none of them.
std::string NotAChoice(const std::vector<std::string>& choices, std::string_view value)
{
    // ListText joins the choices with "or", so a bad --filter word comes out as "takes point or
    // box, not 'cubic'".
    return "takes " + ListText(choices, "or") + ", not '" + std::string(value) + "'";
}

// A choice's words and what each one stands for.
template <typename T>
struct Word {
    // A choice's word is matched exactly and case-sensitively, with no trimming.
    std::string_view word;
    T value;
};
// These tables are constexpr arrays so that they can be template arguments by reference, in
// WordsOf and Pick.
constexpr Word<Filter> kFilters[] = {{"point", Filter::Point}, {"box", Filter::Box}};
constexpr Word<Fit> kFits[] = {{"squeeze", Fit::Squeeze}, {"contain", Fit::Contain}, {"cover", Fit::Cover}};
constexpr Word<bool> kOrients[] = {{"exif", true}, {"none", false}};

// Each instantiation takes no arguments and returns one table's words in table order, so it fits
// an option row's choices slot, which ValueText and completion call.
template <const auto& words>
std::vector<std::string> WordsOf()
{
    std::vector<std::string> list;
    for (const auto& word : words)
        list.emplace_back(word.word);
    return list;
}

// The value of word among words, or the problem.
template <const auto& words, typename T>
std::optional<std::string> Pick(std::string_view word, T& out)
{
    for (const auto& candidate : words)
        if (candidate.word == word) {
            out = candidate.value;
            return std::nullopt;
        }
    return NotAChoice(WordsOf<words>(), word);
}

// The depths IconDepthBits allows, as text, for --depth's choices and its error message.
std::vector<std::string> Depths()
{
    std::vector<std::string> list;
    for (const long bits : IconDepthBits())
        list.push_back(std::to_string(bits));
    return list;
}

// What completion suggests for --size; any edge up to 256 is taken.
std::vector<std::string> CommonSizes() { return {"16", "24", "32", "48", "64", "128", "256"}; }

// "16,32,48": edges from 1 to 256, each once; sorted ascending.
std::optional<std::string> ApplySizes(Request& request, std::string_view text)
{
    // Clearing first makes a later --size replace an earlier one instead of adding to it.
    std::vector<std::int64_t>& edges = request.icon.request.edges;
    edges.clear();
    for (std::size_t start = 0;;) {
        // With no comma left, find gives npos and min turns it into the text's end, so the last
        // item runs to the end and the loop stops after it.
        const std::size_t comma = std::min(text.find(',', start), text.size());
        const std::string item(text.substr(start, comma - start));
        const auto number = ParseNumber(item);
        // The upper bound is tested before the lower one, so "300" gets the .ico explanation. "0",
        // "-4" and the empty items of "16,,32" or "16," get the range message.
        if (number && *number > kMaxIcoEdge)
            return item + " is too large: the .ico format holds at most 256 x 256";
        if (!number || *number < 1)
            return "takes numbers from 1 to 256, not '" + item + "'";
        if (std::find(edges.begin(), edges.end(), *number) != edges.end())
            return "lists " + item + " twice";
        // The list is kept in the order given while it is checked for duplicates, and sorted only
        // at the end: "48,16,32" becomes 16, 32, 48.
        edges.push_back(*number);
        if (comma == text.size())
            break;
        start = comma + 1;
    }
    std::sort(edges.begin(), edges.end());
    return std::nullopt;
}

std::optional<std::string> ApplyDepth(Request& request, std::string_view text)
{
    const auto number = ParseNumber(text);
    const std::vector<long> depths = IconDepthBits();
    // Only a depth in IconDepthBits' list is taken. Any other number, or text that is no number,
    // gets the list of choices.
    if (!number || std::find(depths.begin(), depths.end(), *number) == depths.end())
        return NotAChoice(Depths(), text);
    request.icon.depthBits = *number;
    return std::nullopt;
}

// "#rrggbb" or "#rgb" as a colour, either letter case.
std::optional<Rgb> ParseColour(std::string_view text)
{
    if ((text.size() != 7 && text.size() != 4) || text[0] != '#')
        return std::nullopt;
    // The three channels are read as either two hex digits each or one, so channel i starts at 1 +
    // digits * i: 1, 3 and 5 for "#rrggbb", or 1, 2 and 3 for "#rgb".
    const std::size_t digits = text.size() == 7 ? 2 : 1;
    std::uint8_t channels[3] = {};
    for (std::size_t i = 0; i < 3; ++i) {
        const char* start = text.data() + 1 + digits * i;
        // from_chars in base 16 takes both letter cases. Each channel must use exactly its digits,
        // so "#1g2" and "#12" give none.
        const auto [end, ec] = std::from_chars(start, start + digits, channels[i], 16);
        if (ec != std::errc() || end != start + digits)
            return std::nullopt;
        // A single digit d stands for dd, and multiplying by 17 makes that byte: "#f80" becomes
        // 255, 136, 0.
        if (digits == 1)
            channels[i] = std::uint8_t(channels[i] * 17);
    }
    return Rgb{channels[0], channels[1], channels[2]};
}

std::string NotAColour(std::string_view text)
{
    return "takes a colour as #rrggbb or #rgb, not '" + std::string(text) + "'";
}

std::optional<std::string> ApplyBackground(Request& request, std::string_view text)
{
    const std::optional<Rgb> colour = ParseColour(text);
    if (!colour)
        return NotAColour(text);
    // The same colour goes to both the icon and the set request, because --background belongs to
    // both commands.
    request.icon.request.background = colour;
    request.set.request.background = colour;
    return std::nullopt;
}

std::optional<std::string> ApplyThemeColour(Request& request, std::string_view text)
{
    // The parse result is stored before it is tested, so a bad colour leaves themeColour empty and
    // returns the problem.
    request.set.request.themeColour = ParseColour(text);
    if (!request.set.request.themeColour)
        return NotAColour(text);
    return std::nullopt;
}

std::optional<std::string> ApplyFilter(Request& request, std::string_view text)
{
    return Pick<kFilters>(text, request.icon.request.filter);
}

std::optional<std::string> ApplyFit(Request& request, std::string_view text)
{
    // fitGiven is set before the word is checked, so it records that --fit appeared even when its
    // word is rejected.
    request.fitGiven = true;
    if (auto problem = Pick<kFits>(text, request.icon.request.fit))
        return problem;
    // The set only gets the fit once the word is known to be good, copied from the icon request
    // that Pick wrote.
    request.set.request.fit = request.icon.request.fit;
    return std::nullopt;
}

std::optional<std::string> ApplyOrient(Request& request, std::string_view text)
{
    // The icon request holds the parsed value, and the set copies it only on success.
    if (auto problem = Pick<kOrients>(text, request.icon.request.orient))
        return problem;
    request.set.request.orient = request.icon.request.orient;
    return std::nullopt;
}

// The flag takes no value. Whether --filter box came with it is checked only after every option
// has been applied, in CheckIcon, because the options can come in either order.
std::optional<std::string> ApplyLinear(Request& request, std::string_view)
{
    request.icon.request.linear = true;
    request.set.request.linear = true;
    return std::nullopt;
}

std::optional<std::string> ApplyName(Request& request, std::string_view text)
{
    // An empty name is refused here, because an empty string would otherwise count as a name that
    // was given.
    if (text.empty())
        return "takes a name, not an empty one: a home screen would show no title";
    request.set.request.name = std::string(text);
    return std::nullopt;
}

std::optional<std::string> ApplyShortName(Request& request, std::string_view text)
{
    if (text.empty())
        return "takes a name, not an empty one: a home screen would show no title";
    request.set.request.shortName = std::string(text);
    return std::nullopt;
}

std::optional<std::string> ApplyStartUrl(Request& request, std::string_view text)
{
    if (text.empty())
        return "takes an address, such as /";
    request.set.request.startUrl = std::string(text);
    return std::nullopt;
}

// An empty prefix is taken as it stands: only the absence of this option leaves the default to the
// set.
std::optional<std::string> ApplyHrefPrefix(Request& request, std::string_view text)
{
    request.set.request.hrefPrefix = std::string(text);
    return std::nullopt;
}

// "PICTURE" for every size of favicon.ico, or "N=PICTURE" for one of them.
std::optional<std::string> ApplySmall(Request& request, std::string_view text)
{
    FaviconSetRequest& set = request.set.request;
    const std::size_t equals = text.find('=');
    // Only the text before the first '=' can be a size. With no '=', number is empty and the whole
    // text is a picture.
    const std::string_view number = text.substr(0, equals == std::string_view::npos ? 0 : equals);
    // A size needs at least one character before '=', all of them digits. "32=tiny.png" is per
    // size, while "a=b.png", "=x.png" and "logo.png" name a picture for every size.
    const bool perSize = !number.empty() && number.find_first_not_of("0123456789") == std::string_view::npos;
    if (!perSize) {
        // A second picture for every size is an error rather than a replacement, so that neither
        // of the two is silently dropped.
        if (set.small)
            return "gives a picture for every size twice: " + set.small->string() + " and " + std::string(text);
        set.small = std::filesystem::path(text);
        return std::nullopt;
    }
    const auto edge = ParseNumber(number);
    // A number that is no size of the set's favicon.ico is refused. The message points to ./ as a
    // way to name a file that really starts with digits and '=', because "./" is not all digits.
    if (!edge || std::find(kSetIcoEdges.begin(), kSetIcoEdges.end(), *edge) == kSetIcoEdges.end()) {
        std::vector<std::string> edges;
        edges.reserve(kSetIcoEdges.size());
        for (const std::int64_t size : kSetIcoEdges)
            edges.push_back(std::to_string(size));
        return "takes a size of favicon.ico, " + ListText(edges, "or") + ", not " + std::string(number) +
               " (a picture whose name starts so is given as ./" + std::string(text) + ")";
    }
    const std::string_view picture = text.substr(equals + 1);
    if (picture.empty())
        return "takes a picture after " + std::string(number) + "=";
    // emplace does not overwrite, and its .second is false when that size already has a picture.
    if (!set.smallAt.emplace(*edge, std::filesystem::path(picture)).second)
        return "gives a picture for " + std::string(number) + " twice";
    return std::nullopt;
}

std::optional<std::string> ApplyDark(Request& request, std::string_view text)
{
    // Unlike the other picture options, an empty value is not refused here.
    request.set.request.dark = std::filesystem::path(text);
    return std::nullopt;
}

std::optional<std::string> ApplyRoot(Request& request, std::string_view text)
{
    if (text.empty())
        return "takes a folder, the site's root";
    // Whether --root goes with a page file or an address is checked only after the page operand is
    // known, in CheckCheck.
    request.check.root = std::filesystem::path(text);
    return std::nullopt;
}

std::optional<std::string> ApplyStrict(Request& request, std::string_view)
{
    request.check.strict = true;
    return std::nullopt;
}

std::optional<std::string> ApplyJson(Request& request, std::string_view)
{
    // One flag switches every command's output, so --json is stored in all three parts of the
    // Request.
    request.set.json = true;
    request.batch.json = true;
    request.check.json = true;
    return std::nullopt;
}

std::optional<std::string> ApplyPreview(Request& request, std::string_view text)
{
    if (text.empty())
        return "takes a file name for the picture (.png)";
    request.check.preview = std::filesystem::path(text);
    return std::nullopt;
}

// A site's build: --inject, --cache-bust (and --json above).
std::optional<std::string> ApplyInject(Request& request, std::string_view text)
{
    if (text.empty())
        return "takes a page, such as public/index.html";
    // Each --inject adds one page to the list, in the order given.
    request.set.pages.emplace_back(text);
    return std::nullopt;
}

std::optional<std::string> ApplyCacheBust(Request& request, std::string_view)
{
    request.set.cacheBust = true;
    return std::nullopt;
}

// Many pictures in one run: --batch, -0, and a picture from standard input: --type.
std::optional<std::string> ApplyBatch(Request& request, std::string_view)
{
    // Only recorded here: TakeIcon and CheckIcon act on it once the operands and the other options
    // are known.
    request.batchGiven = true;
    return std::nullopt;
}

std::optional<std::string> ApplyNull(Request& request, std::string_view)
{
    request.batch.nullSeparated = true;
    return std::nullopt;
}

std::optional<std::string> ApplyType(Request& request, std::string_view text)
{
    // The allowed kinds come from StandardInputTypes, the same list the row offers as completion
    // choices.
    const std::vector<std::string> types = StandardInputTypes();
    if (std::find(types.begin(), types.end(), text) == types.end())
        return NotAChoice(types, text);
    // Both the icon and the set command can read a picture from standard input, so both get the
    // kind.
    request.icon.pictureType = std::string(text);
    request.set.pictureType = std::string(text);
    return std::nullopt;
}

// The batch's one operand, LIST. TakeIcon reads it as "-" (standard input) when it is absent.
constexpr OperandRow kBatchOperands[] = {{"LIST", "a", Completion::File, true}};

// Of gives each command its bit in a Commands set. An option row's commands field is a union of
// these, and OptionsOf tests it with &.
constexpr Commands kIcon = Of(Command::Icon);
constexpr Commands kSet = Of(Command::Set);
constexpr Commands kCheck = Of(Command::Check);
// The commands that make icons of a picture (check reads a page).
constexpr Commands kPictures = kIcon | kSet;

// For a command, helpIn has one entry per command, and a non-empty entry replaces help (see
// helpFor); --fit and --background say something else for a set. needsIn is laid out per command
// in the same way, and --null and --json name batch there. A row with no value but with choices
// shows them joined by '|' (see ValueText). Rows with no apply function act through becomes or
// action instead.
const OptionRow kOptionRows[] = {
    {.name = "size", .letter = 0, .value = "N[,N...]", .commands = kIcon, .choices = CommonSizes,
     .completion = Completion::Choices, .inUsage = true,
     .help = "the icon's edge in pixels, 1 to 256 (default 16); a list makes one image per size in one file, "
             "smallest first",
     .helpIn = {}, .apply = ApplySizes},
    {.name = "depth", .letter = 0, .value = "BITS", .commands = kIcon, .choices = Depths,
     .completion = Completion::Choices, .inUsage = true,
     .help = "bits per pixel of every image; by default 24, or 32 when the icon has transparent pixels",
     .helpIn = {}, .apply = ApplyDepth},
    {.name = "filter", .letter = 0, .value = {}, .commands = kIcon, .choices = WordsOf<kFilters>,
     .completion = Completion::Choices, .inUsage = true,
     .help = "point (default): one picture pixel per icon pixel, as the window samples; box: the mean of each "
             "icon pixel's cell",
     .helpIn = {}, .apply = ApplyFilter},
    {.name = "name", .letter = 0, .value = "TEXT", .commands = kSet, .choices = nullptr,
     .completion = Completion::Nothing, .inUsage = true,
     .help = "the manifest's name (default: the picture's name)", .helpIn = {}, .apply = ApplyName},
    {.name = "short-name", .letter = 0, .value = "TEXT", .commands = kSet, .choices = nullptr,
     .completion = Completion::Nothing, .inUsage = true,
     .help = "the home screen's title (default: the name, or its first words within 12 characters)", .helpIn = {},
     .apply = ApplyShortName},
    {.name = "start-url", .letter = 0, .value = "PATH", .commands = kSet, .choices = nullptr,
     .completion = Completion::Nothing, .inUsage = true,
     .help = "the address the installed app opens, also its id (default /)", .helpIn = {}, .apply = ApplyStartUrl},
    {.name = "theme-color", .letter = 0, .value = "#rrggbb", .commands = kSet, .choices = nullptr,
     .completion = Completion::Nothing, .inUsage = true,
     .help = "the browser's colour around the site (default: the background)", .helpIn = {},
     .apply = ApplyThemeColour},
    {.name = "href-prefix", .letter = 0, .value = "PATH", .commands = kSet, .choices = nullptr,
     .completion = Completion::Nothing, .inUsage = true,
     .help = "put before each address in the lines (default /)", .helpIn = {}, .apply = ApplyHrefPrefix},
    {.name = "small", .letter = 0, .value = "[N=]PICTURE", .commands = kSet, .choices = nullptr,
     .completion = Completion::Picture, .inUsage = true,
     .help = "a picture drawn for favicon.ico's images instead of PICTURE; N=PICTURE draws the N x N image "
             "alone, pixel for pixel (a raster picture must be N x N); given once per size, and once without N= "
             "for the sizes that have none",
     .helpIn = {}, .apply = ApplySmall},
    {.name = "dark", .letter = 0, .value = "PICTURE", .commands = kSet, .choices = nullptr,
     .completion = Completion::Picture, .inUsage = true,
     .help = "icon.svg shows this picture instead of PICTURE when the browser's colour scheme is dark; a raster "
             "picture goes into it as PNG data, as the light one does then",
     .helpIn = {}, .apply = ApplyDark},
    // A site's build.
    {.name = "inject", .letter = 0, .value = "PAGE", .commands = kSet, .choices = nullptr,
     .completion = Completion::Page, .inUsage = true,
     .help = "put the lines into the page's head in place of the favicon lines there, keeping every other byte; "
             "once for each page",
     .helpIn = {}, .apply = ApplyInject},
    {.name = "type", .letter = 0, .value = {}, .commands = kPictures, .choices = StandardInputTypes,
     .completion = Completion::Choices, .inUsage = true,
     .help = "the kind of a picture read from standard input (PICTURE -); by default its content tells",
     .helpIn = {}, .apply = ApplyType},
    {.name = "batch", .letter = 0, .value = {}, .commands = kIcon, .choices = nullptr,
     .completion = Completion::Nothing, .inUsage = false,
     .help = "make many icons in one run, with these options: LIST (a file, or standard input without one or "
             "for -) names a picture and its icon on each line, apart by a tab (or spaces); a failed picture or "
             "a bad line is reported and the rest go on",
     .helpIn = {}, .apply = ApplyBatch, .operands = kBatchOperands},
    {.name = "null", .letter = '0', .value = {}, .commands = kIcon, .choices = nullptr,
     .completion = Completion::Nothing, .inUsage = true,
     .help = "with --batch: LIST holds NUL-separated names, picture then icon, as find -print0 writes them",
     .helpIn = {}, .apply = ApplyNull, .needsIn = {"batch", {}}},
    {.name = "cache-bust", .letter = 0, .value = {}, .commands = kSet, .choices = nullptr,
     .completion = Completion::Nothing, .inUsage = true,
     .help = "each address in the lines and the manifest ends in ?v= and 8 hex digits of its file's SHA-256, so "
             "that it changes exactly when the file does",
     .helpIn = {}, .apply = ApplyCacheBust},
    {.name = "linear", .letter = 0, .value = {}, .commands = kPictures, .choices = nullptr,
     .completion = Completion::Nothing, .inUsage = true,
     .help = "the box filter averages in linear light (sRGB decoded, then encoded again), so that fine light and "
             "dark detail keeps its brightness",
     .helpIn = {}, .apply = ApplyLinear},
    {.name = "fit", .letter = 0, .value = {}, .commands = kPictures, .choices = WordsOf<kFits>,
     .completion = Completion::Choices, .inUsage = true,
     .help = "a picture that is not square: squeeze (default) fills the icon, contain keeps its shape and centres "
             "it on a margin, cover keeps its shape and crops its centre",
     .helpIn = {{}, "as for one icon, but contain is the default"}, .apply = ApplyFit},
    {.name = "background", .letter = 0, .value = "#rrggbb", .commands = kPictures, .choices = nullptr,
     .completion = Completion::Nothing, .inUsage = true,
     .help = "contain's margin in that colour, opaque (default transparent)",
     .helpIn = {{}, "under the opaque icons and the manifest's colours (default #ffffff)"},
     .apply = ApplyBackground},
    {.name = "orient", .letter = 0, .value = {}, .commands = kPictures, .choices = WordsOf<kOrients>,
     .completion = Completion::Choices, .inUsage = true,
     .help = "exif (default): a JPEG or PNG stands as its EXIF orientation says, as browsers show it; none: the "
             "pixels as stored, as the window shows them",
     .helpIn = {}, .apply = ApplyOrient},
    {.name = "set", .letter = 0, .value = {}, .commands = kIcon, .choices = nullptr,
     .completion = Completion::Nothing, .inUsage = false,
     .help = "the set command: brightquillwerk-cli --set ... is brightquillwerk-cli set ...", .helpIn = {},
     .apply = nullptr, .becomes = Command::Set},
    {.name = "root", .letter = 0, .value = "DIR", .commands = kCheck, .choices = nullptr,
     .completion = Completion::Folder, .inUsage = true,
     .help = "the site's root folder, under which the page's absolute addresses are found (default: the page's "
             "folder)",
     .helpIn = {}, .apply = ApplyRoot},
    {.name = "strict", .letter = 0, .value = {}, .commands = kCheck, .choices = nullptr,
     .completion = Completion::Nothing, .inUsage = true, .help = "a warning fails the check too", .helpIn = {},
     .apply = ApplyStrict},
    // The check's report, the set's account, a batch's lines.
    {.name = "json", .letter = 0, .value = {}, .commands = kPictures | kCheck, .choices = nullptr,
     .completion = Completion::Nothing, .inUsage = true, .help = "the report as JSON",
     .helpIn = {"one JSON object a line for each pair (line, picture, icon, status written, failed or skipped, "
                "bytes, sizes, depth, or error) in place of the report lines",
                "print the set's account as JSON (each file's name, type, bytes, sizes, SHA-256 and whether it was "
                "written or kept; the lines; the pages) in place of the lines",
                {}},
     .apply = ApplyJson, .needsIn = {"batch", {}, {}}},
    {.name = "preview", .letter = 0, .value = "FILE.png", .commands = kCheck, .choices = nullptr,
     .completion = Completion::PngFile, .inUsage = true,
     .help = "also draw how the icons look (tabs light and dark, home screens, masks) into a PNG", .helpIn = {},
     .apply = ApplyPreview},
    {.name = "help", .letter = 'h', .value = {}, .commands = kEveryCommand, .choices = nullptr,
     .completion = Completion::Nothing, .inUsage = false,
     .help = "show this help and exit (a command's alone after its name)", .helpIn = {}, .apply = nullptr,
     .action = Request::Action::Help},
    {.name = "version", .letter = 0, .value = {}, .commands = kEveryCommand, .choices = nullptr,
     .completion = Completion::Nothing, .inUsage = false, .help = "show the version and exit", .helpIn = {},
     .apply = nullptr, .action = Request::Action::Version},
};

// Catches combinations that no single apply function can see, because the options may come in any
// order. Each message names both options involved.
std::optional<std::string> CheckIcon(const Request& request)
{
    const IconRequest& icon = request.icon.request;
    if (icon.linear && icon.filter != Filter::Box)
        return "--linear changes how the box filter averages: it needs --filter box";
    if (icon.background && icon.fit != Fit::Contain)
        return "--background colours the margin of --fit contain, and only there";
    // A batch reads its pictures from the files LIST names, so a kind for standard input has
    // nothing to apply to.
    if (request.batchGiven && request.icon.pictureType)
        return "--type names the kind of a picture from standard input: a batch's pictures are files";
    return std::nullopt;
}

std::optional<std::string> CheckSet(const Request& request)
{
    const FaviconSetRequest& set = request.set.request;
    // When every favicon.ico size has its own N=PICTURE, a plain --small would draw nothing. For
    // example, with three sizes in kSetIcoEdges and three N= pictures, smallAt has three entries
    // and the plain picture is refused.
    if (set.small && set.smallAt.size() == kSetIcoEdges.size())
        return "--small " + set.small->string() + " draws none of favicon.ico's images: each size has a picture "
               "of its own";
    return std::nullopt;
}

void TakeIcon(Request& request, const std::vector<std::string>& operands)
{
    // For a batch, the icon settings gathered so far are copied into the batch request. This has
    // to run after every option has been applied, or later options would be missing from the copy.
    if (request.batchGiven) {
        request.batch.icon = request.icon;
        request.batch.list = operands.empty() ? "-" : operands[0];
        return;
    }
    // Indexes two operands, PICTURE and ICON, the count kIconOperands gives.
    request.icon.picture = operands[0];
    request.icon.icon = operands[1];
}

void TakeSet(Request& request, const std::vector<std::string>& operands)
{
    request.set.request.picture = operands[0];
    request.set.folder = operands[1];
}

std::optional<std::string> CheckCheck(const Request& request)
{
    // The site's root folder only has meaning for a page on disk; an address already carries its
    // origin.
    if (request.check.root && check::IsAddress(request.check.page))
        return "--root is for a page file, not an address";
    return std::nullopt;
}

void TakeCheck(Request& request, const std::vector<std::string>& operands) { request.check.page = operands[0]; }

std::string CheckNotes()
{
    return "PAGE is an HTML file of a built site or an http(s) address. Each favicon it links (and /favicon.ico) "
           "is read and held against what the page and the manifest say of it, for desktop browsers, iOS, an "
           "installed web app and search; each finding is a line with what to do about a fault.";
}

std::string IconNotes()
{
    return "SVG pictures (.svg, .svgz) are drawn at each size; files they refer to are not read. PICTURE may be "
           "- for standard input, ICON - for standard output. PNG pictures keep their transparency: at 32 bits as alpha, at other depths as "
           "the mask (alpha below 128 is transparent). No gamma or ICC colour management is applied: pixel values "
           "are used as stored.";
}

std::string SetNotes()
{
    // The list of files comes from SetFileNotes, so the help follows whatever set is actually
    // written.
    std::vector<std::string> files;
    for (const SetFileNote& file : SetFileNotes())
        files.push_back(file.name + " (" + file.holds + ")");
    return "The set is " + ListText(files) +
           "; box-filtered, fitted by contain unless --fit says otherwise. FOLDER is made if missing and updated "
           "all at once; a file that it already holds byte for byte is not written. Then the lines that link the set "
           "from the page's head are printed. PICTURE may be - for standard input (--name names the set then).";
}

constexpr OperandRow kIconOperands[] = {{"PICTURE", "a", Completion::Picture}, {"ICON", "an", Completion::IconFile}};
constexpr OperandRow kSetOperands[] = {{"PICTURE", "a", Completion::Picture}, {"FOLDER", "a", Completion::Folder}};
// The icon examples do not name their command, because icon is the default command. The set and
// check examples start with their command word.
constexpr std::string_view kIconExamples[] = {"--size 16,32,48 logo.png favicon.ico",
                                              "--filter box --depth=32 photo.jpg favicon.ico",
                                              "logo.png - > favicon.ico",
                                              "--size 16,32,48 --batch pairs.txt"};
constexpr OperandRow kCheckOperands[] = {{"PAGE", "a", Completion::Page}};
constexpr std::string_view kSetExamples[] = {"set --name \"My Site\" logo.svg public/",
                                             "set --inject public/index.html --cache-bust logo.svg public/"};
constexpr std::string_view kCheckExamples[] = {"check --preview icons.png public/index.html"};

// The icon command is the first row, and RowOf falls back to it when no row matches.
const CommandRow kCommandRows[] = {
    {Command::Icon, "icon", kIconOperands,
     "a Windows icon (.ico) of one image, the one the Brightquillwerk window makes, or of several sizes; the "
     "default command",
     IconNotes, kIconExamples, CheckIcon, TakeIcon},
    {Command::Set, "set", kSetOperands,
     "a site's whole favicon set written into FOLDER, and the lines that link it from the page's head", SetNotes,
     kSetExamples, CheckSet, TakeSet},
    {Command::Check, "check", kCheckOperands,
     "the favicons of a built site's page, or of one on the web, checked as browsers and home screens take them",
     CheckNotes, kCheckExamples, CheckCheck, TakeCheck},
};

} // namespace

std::string_view OptionRow::helpFor(Command command) const
{
    // helpIn is indexed by the command's numeric value, so each Command value must be below
    // helpIn's size. For example, --fit under set gives "as for one icon, but contain is the
    // default", while under icon the empty entry falls back to help.
    const std::string_view own = helpIn[unsigned(command)];
    return own.empty() ? help : own;
}

// These spans view static arrays, so they stay valid for the whole run.
std::span<const CommandRow> CommandRows() { return kCommandRows; }
std::span<const OptionRow> OptionRows() { return kOptionRows; }

const CommandRow& RowOf(Command command)
{
    for (const CommandRow& row : kCommandRows)
        if (row.command == command)
            return row;
    // Falls back to the first row, icon, when no row matches.
    return kCommandRows[0];
}

// Keeps table order, so help and completion list options as kOptionRows does.
std::vector<const OptionRow*> OptionsOf(Command command)
{
    std::vector<const OptionRow*> rows;
    for (const OptionRow& row : kOptionRows)
        if ((row.commands & Of(command)) != 0)
            rows.push_back(&row);
    return rows;
}

// An explicit value label wins, such as "N[,N...]". Otherwise the choices are joined, so --filter
// shows "point|box". With neither, the option is a flag and the result is empty.
std::string ValueText(const OptionRow& row)
{
    if (!row.value.empty())
        return std::string(row.value);
    if (!row.choices)
        return {};
    std::string text;
    for (const std::string& choice : row.choices())
        text += (text.empty() ? "" : "|") + choice;
    return text;
}

} // namespace bqw::cli
