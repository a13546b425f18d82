// The favicon set for JavaScript (web/npm/lib/core.js): the one entry into the
// core that the WebAssembly module exports.
//
// A call hands over one buffer and gets one back, both framed the same way: a
// little-endian 32-bit length, that many bytes of JSON, then the bytes that
// the JSON describes, one after the other. In: the request's options and the
// pictures' names and sizes (the picture; a small one for every size of
// favicon.ico; one for a size, smallAt, in the order given; a dark one), then
// the pictures' bytes in that order (and for an SVG the drawings of it that
// the page made, web/core/CanvasSvg.cpp). Out: the files' names and sizes,
// the head's lines and which files are scaled up, then the files' bytes; or
// the command's message and its help lines; or, for an SVG, the drawings
// still to be made, under each picture's role ("picture", "small",
// "small-16", "dark").
//
// The pictures are written into the module's own file system in memory, under
// the names they came with, so that the core opens them as the command does
// and its messages name them as the command's name them.
#include "base/Exceptions.h"
#include "base/UniqueFd.h"
#include "render/FaviconSet.h"
#include "render/ListText.h"
#include "render/PictureKinds.h"

#include <emscripten/emscripten.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <new>

#include <fcntl.h>
#include <unistd.h>

namespace {

using nlohmann::json;

// The folder of the module's file system that holds one call's pictures.
const std::filesystem::path kPictures = "/pictures";

std::uint32_t ReadLength(const std::uint8_t* bytes)
{
    return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
           std::uint32_t(bytes[3]) << 24;
}

// A file name from the visitor's machine as one plain name: its last part.
std::string PlainName(const std::string& given, const std::string& fallback)
{
    const std::size_t slash = given.find_last_of("/\\");
    std::string name = slash == std::string::npos ? given : given.substr(slash + 1);
    return name.empty() || name == "." || name == ".." ? fallback : name;
}

// In one write into a file of its full size: the file system in memory grows
// a file by an eighth at a time past 1 MB, copying it each time, so a picture
// written in a stream's small pieces cost a sixth of the whole set.
void WriteFile(const std::filesystem::path& path, const std::uint8_t* bytes, std::size_t size)
{
    std::filesystem::create_directories(path.parent_path());
    const bqw::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    // The file system in memory fails only when memory does.
    if (!fd || ::ftruncate(fd.get(), off_t(size)) != 0)
        throw std::bad_alloc();
    for (std::size_t done = 0; done < size;) {
        const ssize_t wrote = ::write(fd.get(), bytes + done, size - done);
        if (wrote <= 0)
            throw std::bad_alloc();
        done += std::size_t(wrote);
    }
}

// Framed as the call's answer: malloc'ed, for bqw_free.
std::uint8_t* Answer(const json& head, const std::vector<bqw::NamedContent>& files = {})
{
    const std::string text = head.dump();
    std::size_t size = 4 + text.size();
    for (const bqw::NamedContent& file : files)
        size += file.bytes.size();
    auto* out = static_cast<std::uint8_t*>(std::malloc(size));
    if (!out)
        return nullptr;
    const auto length = std::uint32_t(text.size());
    for (int i = 0; i < 4; ++i)
        out[i] = std::uint8_t(length >> (8 * i));
    std::uint8_t* at = out + 4;
    at = std::copy(text.begin(), text.end(), at);
    for (const bqw::NamedContent& file : files)
        at = std::copy(file.bytes.begin(), file.bytes.end(), at);
    return out;
}

bqw::Fit FitNamed(const std::string& name)
{
    if (name == "squeeze")
        return bqw::Fit::Squeeze;
    if (name == "cover")
        return bqw::Fit::Cover;
    if (name == "contain")
        return bqw::Fit::Contain;
    throw bqw::EInvalidOperation("fit takes squeeze, contain or cover, not '" + name + "'");
}

// A picture of the call, by its role in the set.
struct Placed {
    std::string role;
    std::filesystem::path path;
};

// favicon.ico's size that an entry of smallAt names, as text: a key of the
// object that JavaScript gave.
std::int64_t IcoEdge(const json& entry)
{
    const auto text = entry.at("edge").get<std::string>();
    std::int64_t edge = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), edge);
    if (error != std::errc() || end != text.data() + text.size() ||
        std::find(bqw::kSetIcoEdges.begin(), bqw::kSetIcoEdges.end(), edge) == bqw::kSetIcoEdges.end()) {
        std::vector<std::string> edges;
        for (const std::int64_t size : bqw::kSetIcoEdges)
            edges.push_back(std::to_string(size));
        throw bqw::EInvalidOperation("smallAt takes a size of favicon.ico, " + bqw::ListText(edges, "or") + ", not '" +
                                     text + "'");
    }
    return edge;
}

// The request of the options, its pictures written where it names them and
// listed in placed. Each picture's entry in head is {name, size} and, for an
// SVG, the drawings made of it ({file, size} each); their bytes follow in
// that order from data.
bqw::FaviconSetRequest MakeRequest(const json& head, const std::uint8_t* data, const std::uint8_t* end,
                                   std::vector<Placed>& placed)
{
    std::filesystem::remove_all(kPictures);
    const auto take = [&](const json& file, const std::filesystem::path& path) {
        const auto size = file.at("size").get<std::size_t>();
        if (size > std::size_t(end - data))
            throw bqw::EReadError("Stream read error");
        WriteFile(path, data, size);
        data += size;
    };
    // Each but the picture in a folder of its own, should it have the picture's name.
    const auto place = [&](const json& picture, const std::string& role) {
        const std::filesystem::path folder = role == "picture" ? "" : role;
        const std::filesystem::path path = folder / PlainName(picture.at("name").get<std::string>(), role);
        take(picture, kPictures / path);
        for (const json& drawing : picture.value("drawings", json::array()))
            take(drawing, kPictures / (path.string() + ".drawn") / PlainName(drawing.at("file"), "none"));
        placed.push_back({role, path});
        return path;
    };
    bqw::FaviconSetRequest request;
    request.picture = place(head.at("picture"), "picture");
    if (head.contains("small"))
        request.small = place(head.at("small"), "small");
    for (const json& entry : head.value("smallAt", json::array())) {
        const std::int64_t edge = IcoEdge(entry);
        if (request.smallAt.contains(edge))
            throw bqw::EInvalidOperation("smallAt gives a picture for " + std::to_string(edge) + " twice");
        request.smallAt[edge] = place(entry, "small-" + std::to_string(edge));
    }
    if (head.contains("dark"))
        request.dark = place(head.at("dark"), "dark");
    request.fit = FitNamed(head.value("fit", "contain"));
    const auto colour = [&](const char* key) -> std::optional<bqw::Rgb> {
        if (!head.contains(key))
            return std::nullopt;
        const auto rgb = head.at(key).get<std::array<std::uint8_t, 3>>();
        return bqw::Rgb{rgb[0], rgb[1], rgb[2]};
    };
    request.background = colour("background");
    request.themeColour = colour("themeColour");
    request.orient = head.value("orient", true);
    request.linear = head.value("linear", false);
    if (head.contains("name"))
        request.name = head.at("name").get<std::string>();
    if (head.contains("shortName"))
        request.shortName = head.at("shortName").get<std::string>();
    if (head.contains("startUrl"))
        request.startUrl = head.at("startUrl").get<std::string>();
    request.hrefPrefix = head.value("hrefPrefix", "/");
    return request;
}

// The drawings of the SVG pictures that the call lacks, as CanvasSvg noted
// them, under each picture's role.
json WantedDrawings(const std::vector<Placed>& placed)
{
    json wanted = json::object();
    for (const Placed& picture : placed) {
        std::ifstream in(kPictures / (picture.path.string() + ".wanted"));
        json list = json::array();
        for (std::string line; std::getline(in, line);)
            list.push_back(json::parse(line));
        if (!list.empty())
            wanted[picture.role] = std::move(list);
    }
    return wanted;
}

// The message and its help lines: the failure's own (libjpeg's text, the
// size's help), if any, then what each picture that is not what its name
// says truly is, then which further picture failed.
json Failure(const std::string& message, const std::vector<Placed>& placed = {},
             const std::optional<std::string>& first = std::nullopt,
             const std::optional<std::string>& which = std::nullopt)
{
    json lines = json::array();
    if (first && !first->empty())
        lines.push_back(*first);
    for (const Placed& picture : placed)
        if (const std::optional<std::string> mismatch = bqw::ContentMismatch(picture.path))
            lines.push_back(*mismatch);
    if (which)
        lines.push_back(*which);
    return {{"error", bqw::DisplayText(message)}, {"help", lines}};
}

// The failure as the command words it (cli/main.cpp's ladder); a further
// picture's failure is its own, followed by which picture it was.
json Report(const std::exception_ptr& error, const std::vector<Placed>& placed)
{
    const bqw::ReportedFailure reported = bqw::UnwrapFurtherPicture(error);
    const std::optional<std::string>& which = reported.which;
    try {
        std::rethrow_exception(reported.failure);
    } catch (const bqw::EJPEG& e) {
        return Failure(e.what(), placed, e.libraryText(), which);
    } catch (const std::bad_alloc&) {
        return Failure("Out of memory");
    } catch (const json::exception& e) {
        return Failure(std::string("The call's options are broken: ") + e.what());
    } catch (const bqw::EInvalidImageSize& e) {
        return Failure(e.what(), {}, e.help(), which);
    } catch (const std::exception& e) {
        return Failure(e.what(), placed, std::nullopt, which);
    }
}

std::uint8_t* MakeSet(const std::uint8_t* call, std::size_t size)
{
    if (size < 4 || ReadLength(call) > size - 4)
        return Answer(Failure("The call's framing is broken"));
    const std::uint8_t* data = call + 4 + ReadLength(call);
    std::vector<Placed> placed;
    try {
        std::filesystem::current_path("/"); // out of the folder that is made anew
        const bqw::FaviconSetRequest request = MakeRequest(json::parse(call + 4, data), data, call + size, placed);
        std::filesystem::current_path(kPictures);
        const bqw::FaviconSet set = bqw::MakeFaviconSet(request);
        if (json wanted = WantedDrawings(placed); !wanted.empty())
            return Answer({{"draw", std::move(wanted)}});
        json files = json::array();
        for (const bqw::NamedContent& file : set.files)
            files.push_back({{"name", file.name}, {"size", file.bytes.size()}});
        json scaledUp = json::array();
        for (const bqw::ScaledUp& scaled : set.scaledUp)
            scaledUp.push_back({{"picture", scaled.picture.filename().string()},
                                {"width", scaled.size.width},
                                {"height", scaled.size.height},
                                {"files", scaled.files}});
        return Answer({{"files", files}, {"lines", set.headLines}, {"scaledUp", scaledUp}}, set.files);
    } catch (...) {
        return Answer(Report(std::current_exception(), placed));
    }
}

} // namespace

extern "C" {

// The set of the framed call's pictures and options, framed (see the top of
// the file); nothing only when even the answer finds no memory.
EMSCRIPTEN_KEEPALIVE std::uint8_t* bqw_make_set(const std::uint8_t* call, std::size_t size)
{
    // Nothing may leave as a C++ exception, which JavaScript sees as a number.
    try {
        return MakeSet(call, size);
    } catch (...) {
        return Answer(Failure("Out of memory"));
    }
}

EMSCRIPTEN_KEEPALIVE void bqw_free(std::uint8_t* answer)
{
    std::free(answer);
}

} // extern "C"
