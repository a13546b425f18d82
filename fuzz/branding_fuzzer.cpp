// The branding trailer on arbitrary bytes: the bytes are written as a file, and
// ReadBrandingText must give what the trailer layout says (a plain model of it
// below) or a BrandingError exactly where the layout has no answer. The text is
// then split with SplitDelimited, with '|' and with a delimiter taken from the
// input; the items, quoted and joined again, must split into the same items.
#include "FuzzSupport.h"

#include "branding/BrandingText.h"

#include <optional>

namespace {

using namespace bqw;

// What ReadBrandingText must give: the text, or nothing for an error.
std::optional<std::string> Model(std::span<const std::uint8_t> file)
{
    if (file.size() < 4)
        return std::nullopt;
    const std::uint8_t* end = file.data() + file.size();
    const auto length = std::int32_t(std::uint32_t(end[-4]) | std::uint32_t(end[-3]) << 8 |
                                     std::uint32_t(end[-2]) << 16 | std::uint32_t(end[-1]) << 24);
    if (std::int64_t(length) > std::int64_t(file.size()))
        return std::string();
    if (length < 4)
        return std::nullopt;
    std::string block(reinterpret_cast<const char*>(end - length), std::size_t(length) - 4);
    block = block.substr(0, block.find('\0'));

    std::string text, line;
    for (std::size_t i = 0; i < block.size(); ++i) {
        const char c = block[i];
        if (c != '\r' && c != '\n') {
            line += c;
            continue;
        }
        text += line + "\r\n";
        line.clear();
        if (c == '\r' && i + 1 < block.size() && block[i + 1] == '\n')
            ++i;
    }
    if (!line.empty())
        text += line + "\r\n";
    return text;
}

std::string Quoted(const std::vector<std::string>& items, char delimiter)
{
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            text += delimiter;
        text += '"';
        for (char c : items[i]) {
            if (c == '"')
                text += '"';
            text += c;
        }
        text += '"';
    }
    return text;
}

void CheckSplit(char delimiter, const std::string& text)
{
    std::vector<std::string> items = {"left over"};
    SplitDelimited(delimiter, text, items);
    for (const std::string& item : items)
        FUZZ_CHECK(item.find('\0') == std::string::npos, "an item holds a NUL");
    // A quote or NUL as the delimiter cannot be told apart from the quoting.
    if (delimiter == '"' || delimiter == '\0')
        return;
    std::vector<std::string> again;
    SplitDelimited(delimiter, Quoted(items, delimiter), again);
    FUZZ_CHECK(again == items, "%zu items quoted and joined split into %zu items (delimiter %d)", items.size(),
               again.size(), delimiter);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const fuzz::ScratchDir dir;
    fuzz::Counters::Get().input();
    const std::span<const std::uint8_t> bytes(data, size);
    const auto path = dir / "program";
    fuzz::WriteFile(path, bytes);

    const std::optional<std::string> expected = Model(bytes);
    std::string text;
    try {
        text = ReadBrandingText(path);
        FUZZ_CHECK(expected, "read '%s' where the trailer cannot be read", text.c_str());
        FUZZ_CHECK(text == *expected, "read '%s', the layout gives '%s'", text.c_str(), expected->c_str());
    } catch (const BrandingError& e) {
        FUZZ_CHECK(!expected, "error '%s' where the layout gives '%s'", e.what(), expected->c_str());
    }

    CheckSplit('|', text);
    // The raw bytes too: they may hold a NUL, lone line breaks and no final CR LF.
    const std::string raw(reinterpret_cast<const char*>(data), size);
    CheckSplit('|', raw);
    if (size > 0)
        CheckSplit(char(data[0]), raw);
    return 0;
}
