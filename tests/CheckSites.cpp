// The sites and the runs of CheckSites.h.
#include "CheckSites.h"

#include "base/ByteOrder.h"
#include "graphics/PngEncoder.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <sstream>

namespace bqw::test {

// Each pixel is tested at its centre against the picture's centre: edge 16 with share 0.8 gives
// radius 6.4, so the disc holds the pixels whose centres lie within 6.4 of (8, 8). Inside is
// opaque blue, outside near-white at backgroundAlpha.
RgbaImage Disc(std::int32_t edge, double share, std::uint8_t backgroundAlpha)
{
    // Four bytes per pixel, rows top to bottom; size_t products keep large edges from overflowing
    // int.
    RgbaImage image{edge, edge, std::vector<std::uint8_t>(std::size_t(edge) * std::size_t(edge) * 4)};
    const double radius = share * edge / 2;
    for (std::int32_t y = 0; y < edge; ++y)
        for (std::int32_t x = 0; x < edge; ++x) {
            std::uint8_t* p = image.rgba.data() + (std::size_t(y) * std::size_t(edge) + std::size_t(x)) * 4;
            const bool inside = std::hypot(x + 0.5 - edge / 2.0, y + 0.5 - edge / 2.0) <= radius;
            p[0] = inside ? 20 : 250;
            p[1] = inside ? 110 : 250;
            p[2] = inside ? 200 : 250;
            p[3] = inside ? 255 : backgroundAlpha;
        }
    return image;
}

Bytes DiscPng(std::int32_t edge, double share, std::uint8_t backgroundAlpha)
{
    return EncodePng(Disc(edge, share, backgroundAlpha));
}

// Each part's image data is built first, so its size is known when the directory is written. The
// file is then a 6-byte header, one 16-byte entry per part, and the images in order.
Bytes MakeIco(const std::vector<IcoPart>& parts)
{
    std::vector<Bytes> images;
    for (const IcoPart& part : parts) {
        const RgbaImage disc = Disc(part.edge);
        Bytes data;
        if (part.png) {
            data = EncodePng(disc, PngColours::Rgba);
        } else {
            // A 40-byte bitmap header whose height is doubled, as an .ico bitmap counts its colour
            // rows and its mask rows together; then 1 plane, 32 bits, and six zero fields.
            ByteWriter header(data);
            header.u32(40);
            header.i32(part.edge);
            header.i32(part.edge * 2);
            header.u16(1);
            header.u16(32);
            for (int i = 0; i < 6; ++i)
                header.u32(0);
            // Rows bottom to top, bytes in b, g, r, a order; zeroAlpha stores every alpha as 0.
            for (std::int32_t y = part.edge - 1; y >= 0; --y)
                for (std::int32_t x = 0; x < part.edge; ++x) {
                    const std::uint8_t* p = disc.rgba.data() + (std::size_t(y) * std::size_t(part.edge) + std::size_t(x)) * 4;
                    data.insert(data.end(), {p[2], p[1], p[0], part.zeroAlpha ? std::uint8_t(0) : p[3]});
                }
            // Mask rows are padded to 32 bits: edge 48 gives (48 + 31) / 32 × 4 = 8 bytes a row,
            // all zero.
            const std::size_t maskRow = (std::size_t(part.edge) + 31) / 32 * 4;
            data.resize(data.size() + maskRow * std::size_t(part.edge), 0);
        }
        if (part.damaged) { // a header size that no image has
            // The little-endian value 7 replaces the bitmap's header size, or the start of the PNG
            // signature.
            std::fill(data.begin(), data.begin() + 4, std::uint8_t(0));
            data[0] = 7;
        }
        images.push_back(std::move(data));
    }
    Bytes file;
    ByteWriter out(file);
    // Reserved 0, type 1 for icons, then the count of images.
    out.u16(0);
    out.u16(1);
    out.u16(static_cast<std::uint16_t>(parts.size()));
    // The first image follows the header and directory: three parts put it at 6 + 48 = 54.
    std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(parts.size());
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // Width and height get one byte each, where 0 stands for 256 or more.
        const auto edge = static_cast<std::uint8_t>(parts[i].edge >= 256 ? 0 : parts[i].edge);
        out.u8(edge);
        out.u8(edge);
        out.u8(0);
        out.u8(0);
        out.u16(1);
        out.u16(32);
        out.u32(static_cast<std::uint32_t>(images[i].size()));
        out.u32(offset);
        offset += static_cast<std::uint32_t>(images[i].size());
    }
    for (const Bytes& image : images)
        file.insert(file.end(), image.begin(), image.end());
    return file;
}

void SiteFiles::write(const std::filesystem::path& root) const
{
    for (const auto& [path, bytes] : files) {
        // Folders come first, so a path such as "sub/page.html" can be written.
        std::filesystem::create_directories((root / path).parent_path());
        WriteBytes(root / path, bytes);
    }
}

std::string GoodHeadLines()
{
    return "<link rel=\"icon\" href=\"/favicon.ico\" sizes=\"32x32\" type=\"image/x-icon\">\n"
           "<link rel=\"icon\" href=\"/icon.svg\" type=\"image/svg+xml\">\n"
           "<link rel=\"icon\" href=\"/favicon-96x96.png\" type=\"image/png\" sizes=\"96x96\">\n"
           "<link rel=\"apple-touch-icon\" href=\"/apple-touch-icon.png\">\n"
           "<link rel=\"manifest\" href=\"/manifest.webmanifest\">\n"
           "<meta name=\"apple-mobile-web-app-title\" content=\"Quill\">\n"
           "<meta name=\"theme-color\" content=\"#1a6\">\n";
}

std::string GoodManifest()
{
    return R"({"name": "Quill Site", "short_name": "Quill", "start_url": "/", "id": "/", "scope": "/",
  "display": "standalone", "theme_color": "#11aa66", "background_color": "#ffffff",
  "icons": [{"src": "/icon-192.png", "sizes": "192x192", "type": "image/png"},
            {"src": "/icon-512.png", "sizes": "512x512", "type": "image/png"},
            {"src": "/icon-mask.png", "sizes": "512x512", "type": "image/png", "purpose": "maskable"}]})";
}

std::string Page(const std::string& headLines)
{
    return "<!doctype html>\n<html><head><meta charset=\"utf-8\"><title>Quill Site</title>\n" + headLines +
           "</head><body><p>Hello</p></body></html>\n";
}

SiteFiles GoodSite(const std::string& headExtra)
{
    SiteFiles site;
    // The page's lines name exactly the files below, and the manifest names the three PNGs at 192
    // and 512.
    site.text("index.html", Page(GoodHeadLines() + headExtra));
    site.files["favicon.ico"] = MakeIco({{16}, {32}, {48}});
    site.text("icon.svg", kSquareSvg);
    site.files["favicon-96x96.png"] = DiscPng(96);
    // The touch icon and the maskable icon have opaque backgrounds; the other PNGs are transparent
    // around the disc.
    site.files["apple-touch-icon.png"] = DiscPng(180, 0.8, 255);
    site.files["icon-192.png"] = DiscPng(192);
    site.files["icon-512.png"] = DiscPng(512);
    site.files["icon-mask.png"] = DiscPng(512, 0.75, 255);
    site.text("manifest.webmanifest", GoodManifest());
    return site;
}

std::vector<Finding> CheckRun::faults() const
{
    std::vector<Finding> found;
    for (const Finding& finding : findings)
        if (finding.level != "ok")
            found.push_back(finding);
    return found;
}

CheckRun Check(const check::CheckOptions& given)
{
    check::CheckOptions options = given;
    // JSON output is forced so that the report can be parsed back into findings.
    options.json = true;
    std::ostringstream out, err;
    CheckRun run;
    run.status = check::RunCheck(options, out, err);
    run.errors = err.str();
    run.text = out.str();
    // Nothing printed leaves only the status and errors, as parsing empty text would throw.
    if (run.text.empty())
        return run;
    const nlohmann::json json = nlohmann::json::parse(run.text);
    for (const auto& finding : json["checks"])
        run.findings.push_back({finding["platform"], finding["level"],
                                finding["file"].is_null() ? "" : finding["file"].get<std::string>(), finding["message"]});
    for (const auto& pick : json["browsers"])
        run.picks[pick["browser"]] = pick["file"].is_null() ? "" : pick["file"].get<std::string>();
    return run;
}

CheckRun CheckPage(const std::string& page)
{
    check::CheckOptions options;
    // Default options with only the page set.
    options.page = page;
    return Check(options);
}

} // namespace bqw::test
