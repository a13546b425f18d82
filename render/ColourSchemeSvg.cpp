/*
 * Writes the two-theme SVG as text. Each face becomes an <image> whose href is a data URL of its
 * Base64 bytes. Each image is classed light or dark so the embedded style hides one of them, and
 * the text is returned as bytes.
 */
#include "render/ColourSchemeSvg.h"

#include <array>

namespace bqw {
namespace {

// Standard Base64 with '=' padding: each group of n bytes (1 to 3) gives n + 1 digits and then
// pads up to four, so one trailing byte ends in "==" and two end in "=".
std::string Base64(std::span<const std::uint8_t> bytes)
{
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t group = std::uint32_t(bytes[i]) << 16;
        if (n > 1)
            group |= std::uint32_t(bytes[i + 1]) << 8;
        if (n > 2)
            group |= bytes[i + 2];
        for (std::size_t k = 0; k < 4; ++k)
            out += k <= n ? kDigits[(group >> (18 - 6 * k)) & 63] : '=';
    }
    return out;
}

std::string Image(const char* cls, const SchemeFace& face, const std::string& edge)
{
    const char* type = face.kind == SchemeFace::Kind::Svg ? "image/svg+xml" : "image/png";
    return "<image class=\"" + std::string(cls) + "\" width=\"" + edge + "\" height=\"" + edge +
           "\" href=\"data:" + type + ";base64," + Base64(face.bytes) + "\"/>\n";
}

} // namespace

std::vector<std::uint8_t> ColourSchemeSvg(const SchemeFace& light, const SchemeFace& dark, std::int64_t edge)
{
    // The edge, in decimal, sizes the document, its viewBox and both images, so each face fills
    // the whole square.
    const std::string e = std::to_string(edge);
    const std::string text = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + e + "\" height=\"" + e +
                             "\" viewBox=\"0 0 " + e + " " + e + "\">\n"
                             "<style>.dark{display:none}"
                             "@media (prefers-color-scheme:dark){.light{display:none}.dark{display:inline}}</style>\n" +
                             Image("light", light, e) + Image("dark", dark, e) + "</svg>\n";
    return {text.begin(), text.end()};
}

} // namespace bqw
