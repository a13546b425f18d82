/*
 * Maps file-name extensions to picture kinds and to who may render them, recognises a kind from a
 * file's first bytes, and opens the decoder for a raster kind. Extensions are looked up in one
 * table, letter case aside, and the first matching row wins. Content is tested against a second
 * table of byte signatures, where the first match also wins, and a matched signature leads back to
 * the extension table to suggest a name.
 */
#include "render/PictureKinds.h"

#include "graphics/BmpReader.h"
#include "base/FileData.h"
#include "graphics/JpegDecoder.h"
#include "graphics/PngDecoder.h"
#include "icons/UnrenderablePictures.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>

namespace bqw {
namespace {

// Row order matters: RowOf and CommandRowOf take the first match, so for JPEG and SVG content the
// suggested extensions are jpg and svg.
constexpr std::array<PictureKindRow, 9> kPictureKinds = {{
    {"jpg", PictureKind::Jpeg, RenderedBy::Everyone},
    {"jpeg", PictureKind::Jpeg, RenderedBy::Everyone},
    {"bmp", PictureKind::Bitmap, RenderedBy::Everyone},
    {"png", PictureKind::Png, RenderedBy::CommandOnly},
    {"svg", PictureKind::Svg, RenderedBy::CommandOnly},
    {"svgz", PictureKind::Svg, RenderedBy::CommandOnly}, // gzip-compressed
    {"ico", PictureKind::Icon, RenderedBy::Nobody},
    {"wmf", PictureKind::Metafile, RenderedBy::Nobody},
    {"emf", PictureKind::Metafile, RenderedBy::Nobody},
}};

// The extension after the last dot of the file name, without the dot, as written.
std::string Extension(const std::filesystem::path& path)
{
    // Only the last path component counts, so a dot in a folder name is ignored: "photo" gives an
    // empty extension and "archive.tar.JPG" gives "JPG".
    const std::string name = path.filename().string();
    const auto dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

// Only A to Z: file names are bytes, and no extension of ours has other letters.
bool SameLetters(std::string_view written, std::string_view lower)
{
    // The four-iterator equal also requires equal lengths, so "jpeg" never matches "jpg". Only the
    // written side is lowered, because the table's entries are already lower case.
    return std::equal(written.begin(), written.end(), lower.begin(), lower.end(), [](char w, char l) {
        return (w >= 'A' && w <= 'Z' ? char(w - 'A' + 'a') : w) == l;
    });
}

const PictureKindRow* RowOf(const std::filesystem::path& picture)
{
    const std::string extension = Extension(picture);
    for (const PictureKindRow& row : kPictureKinds)
        if (SameLetters(extension, row.extension))
            return &row;
    return nullptr;
}

} // namespace

std::span<const PictureKindRow> PictureKindRows()
{
    return kPictureKinds;
}

bool ExtensionIs(const std::filesystem::path& file, std::string_view lower)
{
    return SameLetters(Extension(file), lower);
}

PictureKind RequestedKind(const std::filesystem::path& picture, Requester requester)
{
    const PictureKindRow* row = RowOf(picture);
    // Icons and metafiles pass here for either requester and are refused later by OpenPicture. PNG
    // and SVG are unknown extensions to the window.
    if (!row || (row->renderedBy == RenderedBy::CommandOnly && requester != Requester::Command))
        throw UnknownPictureExtension(picture);
    return row->kind;
}

EInvalidGraphic UnknownPictureExtension(const std::filesystem::path& picture)
{
    return EInvalidGraphic("Unknown picture file extension (." + Extension(picture) + ")");
}

namespace {

// What a file's first bytes say it holds: the kind's name, and the kind when
// we know it.
struct Signature {
    std::string_view name;
    std::optional<PictureKind> kind;
    bool (*matches)(std::string_view head);
};

// Whether magic stands at offset; a head too short for it holds no match.
bool HasAt(std::string_view head, std::size_t offset, std::string_view magic)
{
    // substr clips at the end, so a head that stops partway through magic compares unequal. The
    // size check keeps substr from throwing when offset lies past the end.
    return head.size() >= offset && head.substr(offset, magic.size()) == magic;
}

bool StartsWith(std::string_view head, std::string_view magic)
{
    return HasAt(head, 0, magic);
}

// The first matching signature decides. The SVG test looks for its tag anywhere in the head, so it
// follows the fixed-position tests. Signatures without a kind name kinds this program never
// renders.
constexpr std::array<Signature, 10> kSignatures = {{
    {"JPEG", PictureKind::Jpeg, [](std::string_view h) { return StartsWith(h, "\xFF\xD8\xFF"); }},
    {"PNG", PictureKind::Png, [](std::string_view h) { return StartsWith(h, "\x89PNG\r\n\x1A\n"); }},
    {"bitmap", PictureKind::Bitmap, [](std::string_view h) { return StartsWith(h, "BM"); }},
    {"gzip-compressed SVG", PictureKind::Svg, [](std::string_view h) { return StartsWith(h, "\x1F\x8B"); }},
    {"SVG", PictureKind::Svg, [](std::string_view h) { return h.find("<svg") != std::string_view::npos; }},
    {"icon", PictureKind::Icon, [](std::string_view h) { return StartsWith(h, std::string_view("\0\0\1\0", 4)); }},
    {"GIF", std::nullopt, [](std::string_view h) { return StartsWith(h, "GIF8"); }},
    {"WebP", std::nullopt, [](std::string_view h) { return StartsWith(h, "RIFF") && HasAt(h, 8, "WEBP"); }},
    {"TIFF", std::nullopt, [](std::string_view h) { return StartsWith(h, "II*") || StartsWith(h, std::string_view("MM\0*", 4)); }},
    {"HEIF or AVIF", std::nullopt, [](std::string_view h) { return HasAt(h, 4, "ftyp"); }},
}};

std::string_view KindName(PictureKind kind)
{
    // The gzip row is skipped so that Svg is named "SVG". Metafile has no signature, so it is the
    // only kind that reaches the fallback.
    for (const Signature& signature : kSignatures)
        if (signature.kind == kind && signature.name.find("gzip") == std::string_view::npos)
            return signature.name;
    return "metafile";
}

std::string Article(std::string_view name)
{
    // Gives "an SVG", "an icon" and "a PNG".
    const bool vowel = name.find_first_of("AEIOU") == 0 || name.starts_with("icon") || name.starts_with("SVG");
    return std::string(vowel ? "an " : "a ") + std::string(name);
}

// The first row of a kind the command renders that the signature shows.
const PictureKindRow* CommandRowOf(const Signature& signature)
{
    const auto named = std::find_if(kPictureKinds.begin(), kPictureKinds.end(), [&](const PictureKindRow& r) {
        // A signature with no kind never equals a row's kind, so it yields no row. Gzip content
        // points only at svgz, while plain SVG content takes the first Svg row, svg.
        return signature.kind == r.kind && r.renderedBy != RenderedBy::Nobody &&
               (signature.name.starts_with("gzip") ? r.extension == "svgz" : true);
    });
    return named == kPictureKinds.end() ? nullptr : &*named;
}

} // namespace

std::optional<std::string> ContentMismatch(const std::filesystem::path& picture)
{
    const PictureKindRow* row = RowOf(picture);
    const OpenedFile file = OpenForReading(picture);
    // An unknown extension, a file that cannot be opened, or anything other than a regular file
    // gives no line rather than an error.
    if (!row || file.failure != OpenedFile::Failure::None || !S_ISREG(file.status.st_mode))
        return std::nullopt;
    std::array<std::uint8_t, 512> bytes{};
    // At most 512 bytes are read, and fewer for a short file: a 100-byte file reads 100.
    const auto size = std::size_t(std::min<std::uint64_t>(bytes.size(), std::uint64_t(file.status.st_size)));
    if (ReadAt(file.fd.get(), 0, std::span(bytes).first(size)).kind != ReadOutcome::Kind::Done)
        return std::nullopt;
    const std::string_view head(reinterpret_cast<const char*>(bytes.data()), size);
    for (const Signature& signature : kSignatures) {
        if (!signature.matches(head))
            continue;
        // A .svg holding gzip data matches the gzip signature, whose kind is Svg, so it passes
        // unremarked.
        if (signature.kind == row->kind)
            return std::nullopt;
        std::string text = "The file holds " + Article(signature.name) + " picture, not " + Article(KindName(row->kind)) + " one";
        // A .png holding icon bytes finds only the ico row, which nobody renders, so its line ends
        // by saying the kind is not taken.
        if (const PictureKindRow* named = CommandRowOf(signature))
            return text + ": name it ." + std::string(named->extension) + ".";
        return text + ", and this program does not take that kind.";
    }
    return std::nullopt;
}

std::optional<std::string_view> ExtensionOfContent(std::span<const std::uint8_t> head)
{
    // The same 512-byte limit that ContentMismatch reads applies here.
    const std::string_view text(reinterpret_cast<const char*>(head.data()), std::min<std::size_t>(head.size(), 512));
    for (const Signature& signature : kSignatures)
        if (signature.matches(text)) {
            const PictureKindRow* named = CommandRowOf(signature);
            return named ? std::optional(named->extension) : std::nullopt;
        }
    return std::nullopt;
}

std::unique_ptr<PictureDecoder> OpenPicture(const std::filesystem::path& picture, PictureKind kind)
{
    switch (kind) {
    case PictureKind::Jpeg: return std::make_unique<JpegDecoder>(picture);
    case PictureKind::Bitmap: return std::make_unique<BmpFileReader>(picture);
    case PictureKind::Png: return std::make_unique<PngDecoder>(picture);
    // Callers open SVGs as drawings, so this kind reaches the logic_error.
    case PictureKind::Svg: break; // drawn, not decoded
    case PictureKind::Icon: RefuseIconPicture(picture);
    case PictureKind::Metafile: RefuseMetafilePicture(picture);
    }
    throw std::logic_error("OpenPicture: no decoder for the kind");
}

} // namespace bqw
