// The per-file checks and the parsing of sizes="...".
#include "check/Declared.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace bqw::check {
namespace {

// Byte-wise ASCII lowering through std::tolower on unsigned char, so bytes above 127 are not
// sign-extended.
std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// A positive decimal of at most 6 characters, so it always fits an int. A leading zero rejects "0"
// and "032"; from_chars takes no "+", so "+5" fails. "-5" parses here but is refused by the > 0
// test in ParseSizes.
std::optional<int> Number(std::string_view text)
{
    int value = 0;
    if (text.empty() || text[0] == '0' || text.size() > 6)
        return std::nullopt;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Fills actual with what the file holds and tells whether every declared size is among it. With no
// declared sizes (none given, or only "any") all_of is true.
bool SizesMatch(const DeclaredSizes& declared, const IconFile& icon, std::string& actual)
{
    // An .ico matches when each declared size is one of its images: sizes="16x16 32x32" on an .ico
    // of 16, 32 and 48 passes, and actual reads "16 x 16, 32 x 32, 48 x 48".
    if (icon.kind == FileKind::Ico) {
        for (const IcoImageInfo& image : icon.images)
            actual += (actual.empty() ? "" : ", ") + SizeText(image.width, image.height);
        return std::all_of(declared.sizes.begin(), declared.sizes.end(), [&](const auto& size) {
            return std::any_of(icon.images.begin(), icon.images.end(), [&](const IcoImageInfo& image) {
                return image.width == size.first && image.height == size.second;
            });
        });
    }
    actual = SizeText(icon.width, icon.height);
    if (icon.kind == FileKind::Svg)
        return true; // a drawing serves any size it is declared for
    // A bitmap holds one size, so every declared size must equal it: "16x16 32x32" on a 32 x 32
    // PNG fails on 16 x 16.
    return std::all_of(declared.sizes.begin(), declared.sizes.end(),
                       [&](const auto& size) { return size.first == icon.width && size.second == icon.height; });
}

} // namespace

// A missing attribute gives no sizes, any false and invalid false, which CheckFile treats as
// nothing declared.
DeclaredSizes ParseSizes(const std::optional<std::string>& sizes)
{
    DeclaredSizes parsed;
    if (!sizes)
        return parsed;
    std::string token;
    // The appended space ends the last token, so "32x32" with no trailing blank is still read.
    for (const char c : *sizes + " ") {
        if (!std::isspace(static_cast<unsigned char>(c))) {
            token += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            continue;
        }
        if (token.empty())
            continue;
        const auto x = token.find('x');
        // A token with no "x" gets 0 by 0; "16X16" was lowered to "16x16", so it splits at index 2
        // into 16 and 16.
        const auto width = x == std::string::npos ? 0 : Number(std::string_view(token).substr(0, x)).value_or(0);
        const auto height = x == std::string::npos ? 0 : Number(std::string_view(token).substr(x + 1)).value_or(0);
        // Checked before the sizes, since "any" has no "x". "32x32 any foo" gives one size, any
        // set, and invalid set by "foo".
        if (token == "any")
            parsed.any = true;
        else if (width > 0 && height > 0)
            parsed.sizes.emplace_back(width, height);
        else
            parsed.invalid = true;
        token.clear();
    }
    return parsed;
}

std::string SizeText(int width, int height)
{
    return std::to_string(width) + " x " + std::to_string(height);
}

// A non-empty type attribute wins over the file name; otherwise the last extension of the lowered
// path decides, so "/icon.PNG" is Png and a path with no dot is Other.
FileKind DeclaredKind(const std::optional<std::string>& type, const Url& url)
{
    if (type && !type->empty())
        return KindOfType(Lower(*type));
    const std::string path = Lower(url.path);
    const auto dot = path.rfind('.');
    const std::string extension = dot == std::string::npos ? "" : path.substr(dot + 1);
    if (extension == "ico")
        return FileKind::Ico;
    if (extension == "png")
        return FileKind::Png;
    if (extension == "svg" || extension == "svgz")
        return FileKind::Svg;
    if (extension == "jpg" || extension == "jpeg")
        return FileKind::Jpeg;
    if (extension == "gif")
        return FileKind::Gif;
    if (extension == "webp")
        return FileKind::Webp;
    return FileKind::Other;
}

std::string ServedType(const Fetched& fetched)
{
    // A missing Content-Type becomes "", and "Image/PNG; charset=x" becomes "image/png".
    const std::string type = Lower(fetched.contentType.value_or(""));
    const auto end = type.find_first_of("; ");
    return type.substr(0, end);
}

bool CheckFile(const Site& site, Platform platform, const SiteFile* file, const std::optional<Url>& url,
               const std::optional<std::string>& type, const std::optional<std::string>& sizes, Report& report)
{
    // The first three faults end the check early, since each later step reads the fetched and
    // decoded icon.
    if (!url || !file) {
        report.add(platform, Level::Error, "", "an icon has no address it can be fetched from",
                   "give it an href (or src) that names the file");
        return false;
    }
    const std::string shown = site.shown(*url);
    if (!file->found()) {
        report.add(platform, Level::Error, shown, file->fetched.error, "put the file there, or correct the address");
        return false;
    }
    const IconFile& icon = *file->icon;
    if (!icon.decodes()) {
        report.add(platform, Level::Error, shown, std::string("does not decode as ") + MimeType(icon.kind) + ": " + icon.error,
                   "make it again with an image tool");
        return false;
    }
    // From here every check runs and reports, so one file can show several errors; only errors
    // clear usable.
    bool usable = true;
    if (type && !type->empty()) {
        const FileKind declared = KindOfType(Lower(*type));
        if (declared != icon.kind) {
            report.add(platform, Level::Error, shown,
                       "is declared as type \"" + *type + "\" but is " + MimeType(icon.kind) +
                           " (browsers skip a link of a type they do not draw)",
                       std::string("write type=\"") + MimeType(icon.kind) + "\", or leave type out");
            usable = false;
        }
    }
    // Only over http, since a folder's file carries no Content-Type. A mismatch is a warning and
    // leaves usable as it was.
    if (site.overHttp()) {
        const std::string served = ServedType(file->fetched);
        if (KindOfType(served) != icon.kind)
            report.add(platform, Level::Warning, shown,
                       "is served as \"" + file->fetched.contentType.value_or("no type") + "\", not " + MimeType(icon.kind),
                       std::string("have the server send Content-Type: ") + MimeType(icon.kind));
    }
    const DeclaredSizes declared = ParseSizes(sizes);
    if (declared.invalid) {
        report.add(platform, Level::Error, shown, "has sizes=\"" + *sizes + "\", which is not a list of WxH or \"any\"",
                   "write sizes like \"32x32\"");
        usable = false;
    }
    std::string actual;
    // For an SVG this always holds; with no sizes given it holds too, so *sizes is read here only
    // when sizes are present.
    if (!SizesMatch(declared, icon, actual)) {
        report.add(platform, Level::Error, shown, "is declared as sizes=\"" + *sizes + "\" but holds " + actual,
                   "make sizes name the file's own size (" + actual + ")");
        usable = false;
    }
    return usable;
}

} // namespace bqw::check
