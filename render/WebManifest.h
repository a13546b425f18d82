// The web app manifest of a favicon set (manifest.webmanifest): the JSON that
// browsers read to install a site as an app, naming its icons. Built with a
// JSON library, so that any name comes out as valid JSON: quotes, backslashes
// and control characters escaped, and bytes that are not UTF-8 replaced by
// U+FFFD.
//
// A manifest already in the folder is updated, not replaced: the set owns
// "icons" and each member that an option gives; a member that the user wrote
// and no option gives stays as it was, every other member too, in its order.
// Members that are missing are added after them with their defaults.
#pragma once

#include "graphics/Bitmap.h"

#include <optional>
#include <string>
#include <string_view>

namespace bqw {

// "#rrggbb", lower case.
std::string ColourText(const Rgb& colour);

// What the set says of the site. Each optional member is the user's choice,
// which replaces what a manifest in the folder says; nothing keeps that, or,
// where there is none, takes the fallback.
struct ManifestFields {
    std::optional<std::string> name;
    std::string fallbackName;
    std::optional<std::string> shortName; // fallback: ShortNameOf(the name)
    std::optional<std::string> startUrl;  // also the id; fallback "/"
    std::optional<Rgb> themeColour;       // fallback: the background colour
    std::optional<Rgb> backgroundColour;
    Rgb fallbackBackground = kWhite;
    // Before each icon's address, as in the head's lines; empty leaves it
    // relative to the manifest's own address.
    std::string hrefPrefix;
};

struct Manifest {
    std::string text;
    // What the head's meta lines repeat: as the manifest has them, or empty.
    std::string shortName;
    std::string themeColour;
};

// The manifest: existing's members updated, or a new one when existing is
// nothing. Throws EInvalidGraphic naming file when existing is not a JSON
// object.
Manifest WebManifest(const ManifestFields& fields, const std::optional<std::string>& existing = std::nullopt,
                        std::string_view file = "manifest.webmanifest");

// A name short enough for a home screen's label (at most 12 characters): the
// name itself when it fits, else its leading words that fit, else its first
// 12 characters.
std::string ShortNameOf(std::string_view name);

} // namespace bqw
