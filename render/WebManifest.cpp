#include "render/WebManifest.h"

#include "base/Exceptions.h"
#include "render/FaviconSet.h"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace bqw {
namespace {

using Json = nlohmann::ordered_json;

// Home screens cut labels past about 12 characters (iOS, Android launchers);
// Chromium's install prompt asks short_name to stay within it.
constexpr std::size_t kShortNameCharacters = 12;

// UTF-8 characters, counted by their lead bytes.
std::size_t Characters(std::string_view text)
{
    std::size_t count = 0;
    for (const char c : text)
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

// The first n characters of text, never cutting one in two.
std::string_view FirstCharacters(std::string_view text, std::size_t n)
{
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && seen++ == n)
            return text.substr(0, i);
    return text;
}

Json Icons(const std::string& prefix)
{
    const std::string base = prefix.empty() || prefix.back() == '/' ? prefix : prefix + "/";
    Json icons = Json::array();
    for (const SetPng& png : kSetPngs) {
        if (!png.inManifest)
            continue;
        std::string sizes = std::to_string(png.edge);
        sizes += "x" + sizes;
        Json icon{{"src", base + png.name}, {"sizes", sizes}, {"type", "image/png"}};
        if (png.maskable)
            icon["purpose"] = "maskable";
        icons.push_back(std::move(icon));
    }
    return icons;
}

Json Existing(const std::optional<std::string>& existing, std::string_view file)
{
    if (!existing)
        return Json::object();
    Json manifest = Json::parse(*existing, nullptr, false);
    if (manifest.is_discarded() || !manifest.is_object())
        throw EInvalidGraphic(std::string(file) +
                              " is not a JSON object: correct it or remove it, and the set makes a new one");
    return manifest;
}

// member: the user's value when given, else what the manifest has, else the fallback.
void Put(Json& manifest, const char* member, const std::optional<std::string>& given, const std::string& fallback)
{
    if (given)
        manifest[member] = *given;
    else if (!manifest.contains(member))
        manifest[member] = fallback;
}

} // namespace

std::string ColourText(const Rgb& colour)
{
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", colour.r, colour.g, colour.b);
    return text;
}

std::string ShortNameOf(std::string_view name)
{
    if (Characters(name) <= kShortNameCharacters)
        return std::string(name);
    std::string_view words;
    for (std::size_t space = name.find(' '); space != std::string_view::npos; space = name.find(' ', space + 1)) {
        if (Characters(name.substr(0, space)) > kShortNameCharacters)
            break;
        words = name.substr(0, space);
    }
    return std::string(words.empty() ? FirstCharacters(name, kShortNameCharacters) : words);
}

Manifest WebManifest(const ManifestFields& fields, const std::optional<std::string>& existing, std::string_view file)
{
    Json manifest = Existing(existing, file);
    Put(manifest, "name", fields.name, fields.fallbackName);
    const std::string name = manifest["name"].is_string() ? manifest["name"].get<std::string>() : fields.fallbackName;
    // A short name follows a name given now, unless it is given too.
    Put(manifest, "short_name", fields.shortName ? fields.shortName : fields.name ? std::optional(ShortNameOf(name)) : std::nullopt,
        ShortNameOf(name));
    Put(manifest, "start_url", fields.startUrl, "/");
    Put(manifest, "id", fields.startUrl, "/");
    // What makes a site installable as an app of its own window.
    Put(manifest, "display", std::nullopt, "standalone");
    manifest["icons"] = Icons(fields.hrefPrefix);
    const std::optional<std::string> background =
        fields.backgroundColour ? std::optional(ColourText(*fields.backgroundColour)) : std::nullopt;
    const std::optional<std::string> theme = fields.themeColour ? std::optional(ColourText(*fields.themeColour)) : background;
    Put(manifest, "theme_color", theme, ColourText(fields.fallbackBackground));
    Put(manifest, "background_color", background, ColourText(fields.fallbackBackground));
    std::string text = manifest.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
    // Read back from the text, where bytes that are not UTF-8 have become U+FFFD.
    const Json written = Json::parse(text);
    const auto member = [&](const char* key) {
        return written[key].is_string() ? written[key].get<std::string>() : std::string();
    };
    return {std::move(text), member("short_name"), member("theme_color")};
}

} // namespace bqw
