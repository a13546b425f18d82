// The named colours of CSS Color 4, and the shapes of the other forms.
#include "check/CssColour.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace bqw::check {
namespace {

// Padded with a space at each end and between names, so a lookup of " name " matches only a whole
// name: "red" is found, "re" is not.
constexpr std::string_view kNamedColours =
    " aliceblue antiquewhite aqua aquamarine azure beige bisque black blanchedalmond blue blueviolet brown burlywood"
    " cadetblue chartreuse chocolate coral cornflowerblue cornsilk crimson cyan darkblue darkcyan darkgoldenrod"
    " darkgray darkgreen darkgrey darkkhaki darkmagenta darkolivegreen darkorange darkorchid darkred darksalmon"
    " darkseagreen darkslateblue darkslategray darkslategrey darkturquoise darkviolet deeppink deepskyblue dimgray"
    " dimgrey dodgerblue firebrick floralwhite forestgreen fuchsia gainsboro ghostwhite gold goldenrod gray green"
    " greenyellow grey honeydew hotpink indianred indigo ivory khaki lavender lavenderblush lawngreen lemonchiffon"
    " lightblue lightcoral lightcyan lightgoldenrodyellow lightgray lightgreen lightgrey lightpink lightsalmon"
    " lightseagreen lightskyblue lightslategray lightslategrey lightsteelblue lightyellow lime limegreen linen"
    " magenta maroon mediumaquamarine mediumblue mediumorchid mediumpurple mediumseagreen mediumslateblue"
    " mediumspringgreen mediumturquoise mediumvioletred midnightblue mintcream mistyrose moccasin navajowhite navy"
    " oldlace olive olivedrab orange orangered orchid palegoldenrod palegreen paleturquoise palevioletred papayawhip"
    " peachpuff peru pink plum powderblue purple rebeccapurple red rosybrown royalblue saddlebrown salmon sandybrown"
    " seagreen seashell sienna silver skyblue slateblue slategray slategrey snow springgreen steelblue tan teal"
    " thistle tomato turquoise violet wheat white whitesmoke yellow yellowgreen transparent ";

// Function names accepted before the opening parenthesis; their arguments are not read.
constexpr std::string_view kFunctions[] = {"rgb", "rgba", "hsl", "hsla", "hwb", "lab", "lch", "oklab", "oklch", "color"};

} // namespace

// Trims ASCII whitespace, lowercases, then tries three forms in turn: hex, named, function.
bool IsCssColour(std::string_view text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // A lone "#" has size 1 and skips this branch, then fails the name lookup. "#fff" passes with
    // 3 digits; "#fffff" fails with 5.
    if (lower.size() > 1 && lower[0] == '#') {
        const std::size_t digits = lower.size() - 1;
        return (digits == 3 || digits == 4 || digits == 6 || digits == 8) &&
               std::all_of(lower.begin() + 1, lower.end(), [](unsigned char c) { return std::isxdigit(c); });
    }
    if (lower.empty())
        return false;
    // Text with neither a space nor "(" can only be a name; "dark blue" has a space and no "(", so
    // it falls to the function test and fails there.
    if (lower.find_first_of(" (") == std::string::npos)
        return kNamedColours.find(" " + lower + " ") != std::string_view::npos;
    const auto open = lower.find('(');
    // Exactly one "(" and a closing ")" at the end; "rgb((1))" fails on its second "(".
    if (open == std::string::npos || lower.back() != ')' || lower.find('(', open + 1) != std::string::npos)
        return false;
    // The name is everything before "(", so "rgb (1)" gives "rgb " and is rejected.
    const std::string_view name = std::string_view(lower).substr(0, open);
    // Requires at least one character between the parentheses: "rgb()" has size 5 with open at 3,
    // and 5 > 5 fails; "rgb(1)" passes.
    return std::find(std::begin(kFunctions), std::end(kFunctions), name) != std::end(kFunctions) && lower.size() > open + 2;
}

} // namespace bqw::check
