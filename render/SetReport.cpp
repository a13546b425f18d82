// The set's account as JSON, and what each file is, read from its bytes.
#include "render/SetReport.h"

#include "base/ByteOrder.h"
#include "base/Sha256.h"

#include <nlohmann/json.hpp>

namespace bqw {
namespace {

using Json = nlohmann::ordered_json;

std::string SizeText(std::uint32_t width, std::uint32_t height)
{
    return std::to_string(width) + "x" + std::to_string(height);
}

} // namespace

FileFacts FactsOf(const NamedContent& file)
{
    const std::span<const std::uint8_t> bytes = file.bytes;
    static constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The signature, then IHDR's length, name, width and height.
    if (bytes.size() >= 24 && std::equal(kPngSignature, kPngSignature + 8, bytes.begin()))
        return {"image/png", {SizeText(LoadBe32(bytes.data() + 16), LoadBe32(bytes.data() + 20))}};
    // ICONDIR: reserved 0, type 1, count; then 16 bytes an image, whose
    // width and height bytes say 0 for 256.
    if (bytes.size() >= 6 && bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 1 && bytes[3] == 0) {
        FileFacts facts{"image/x-icon", {}};
        const std::size_t count = LoadLe16(bytes.data() + 4);
        for (std::size_t i = 0; i < count && 6 + 16 * (i + 1) <= bytes.size(); ++i) {
            const std::size_t entry = 6 + 16 * i;
            facts.sizes.push_back(SizeText(bytes[entry] ? bytes[entry] : 256, bytes[entry + 1] ? bytes[entry + 1] : 256));
        }
        return facts;
    }
    if (file.name.ends_with(".svg"))
        return {"image/svg+xml", {"any"}};
    if (file.name.ends_with(".webmanifest"))
        return {"application/manifest+json", {}};
    return {"application/octet-stream", {}};
}

std::string SetReportJson(const SetAccount& account)
{
    Json files = Json::array();
    for (const NamedContent& file : account.files) {
        FileFacts facts = FactsOf(file);
        files.push_back(Json{{"name", file.name},
                             {"type", std::move(facts.type)},
                             {"bytes", file.bytes.size()},
                             {"sizes", std::move(facts.sizes)},
                             {"sha256", Sha256Hex(file.bytes)},
                             {"status", account.kept.contains(file.name) ? "kept" : "written"}});
    }
    Json lines = Json::array();
    std::string_view rest = account.headLines;
    while (!rest.empty()) {
        const std::size_t stop = std::min(rest.find('\n'), rest.size());
        if (stop > 0)
            lines.push_back(std::string(rest.substr(0, stop)));
        rest.remove_prefix(std::min(stop + 1, rest.size()));
    }
    Json pages = Json::array();
    for (const ReportedPage& page : account.pages)
        pages.push_back(Json{{"path", page.path}, {"status", page.written ? "written" : "kept"}});
    const Json report{{"version", kSetReportVersion}, {"files", std::move(files)}, {"lines", std::move(lines)},
                      {"pages", std::move(pages)}};
    // One line, for tools that read a line at a time; names that are not
    // UTF-8 come out with U+FFFD as the manifest writes them.
    return report.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

} // namespace bqw
