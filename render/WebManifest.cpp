#include "render/WebManifest.h"

#include "render/FaviconSet.h"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace bqw {

std::string ColourText(const Rgb& colour)
{
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", colour.r, colour.g, colour.b);
    return text;
}

std::string WebManifest(const std::string& name, const Rgb& colour)
{
    // In the order written, for people who read it.
    nlohmann::ordered_json manifest;
    manifest["name"] = name;
    manifest["short_name"] = name;
    nlohmann::ordered_json icons = nlohmann::ordered_json::array();
    for (const SetPng& png : kSetPngs) {
        if (!png.inManifest)
            continue;
        std::string sizes = std::to_string(png.edge);
        sizes += "x" + sizes;
        nlohmann::ordered_json icon{{"src", png.name}, {"sizes", sizes}, {"type", "image/png"}};
        if (png.maskable)
            icon["purpose"] = "maskable";
        icons.push_back(std::move(icon));
    }
    manifest["icons"] = std::move(icons);
    manifest["theme_color"] = ColourText(colour);
    manifest["background_color"] = ColourText(colour);
    // What makes a site installable as an app of its own window.
    manifest["display"] = "standalone";
    return manifest.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

} // namespace bqw
