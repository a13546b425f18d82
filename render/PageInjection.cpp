// The head's tokenizer and the splice of the lines into the page.
#include "render/PageInjection.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <set>
#include <span>
#include <utility>
#include <vector>

namespace bqw {
namespace {

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool IsLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string LowerText(std::string_view text)
{
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), Lower);
    return lower;
}

struct Tag {
    std::size_t begin = 0; // the '<'
    std::size_t end = 0;   // past the '>'
    std::string name;      // lower case
    bool endTag = false;
    std::vector<std::pair<std::string, std::string>> attributes; // rel and name, names lower case

    const std::string* attribute(std::string_view wanted) const
    {
        for (const auto& [key, value] : attributes)
            if (key == wanted)
                return &value;
        return nullptr;
    }
};

// Elements whose content is text up to their end tag, as the tokenizer reads
// them in a head or a template.
constexpr std::array<std::string_view, 9> kRawText{"script", "style",  "title",   "noscript", "noframes",
                                                   "textarea", "xmp", "iframe", "noembed"};
// What a head may hold; any other start tag ends it.
constexpr std::array<std::string_view, 11> kInHead{"base",  "basefont", "bgsound", "link", "meta", "title",
                                                   "style", "script",   "noscript", "noframes", "template"};

// The page's line end: its first one, else "\n".
std::string_view LineEndOf(std::string_view page)
{
    const std::size_t at = page.find_first_of("\r\n");
    if (at == std::string_view::npos || page[at] == '\n')
        return "\n";
    return page.substr(at, 2) == "\r\n" ? "\r\n" : "\r";
}

bool IsOneOf(std::string_view name, std::span<const std::string_view> names)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool IsFaviconElement(const Tag& tag)
{
    if (tag.name == "link") {
        const std::string* rel = tag.attribute("rel");
        if (!rel)
            return false;
        const std::string lower = LowerText(*rel);
        std::size_t at = 0;
        while (at < lower.size()) {
            while (at < lower.size() && IsSpace(lower[at]))
                ++at;
            std::size_t stop = at;
            while (stop < lower.size() && !IsSpace(lower[stop]))
                ++stop;
            const std::string_view token = std::string_view(lower).substr(at, stop - at);
            if (token == "icon" || token == "apple-touch-icon" || token == "apple-touch-icon-precomposed" ||
                token == "manifest" || token == "mask-icon")
                return true;
            at = stop;
        }
        return false;
    }
    if (tag.name == "meta") {
        const std::string* name = tag.attribute("name");
        if (!name)
            return false;
        const std::string lower = LowerText(*name);
        return lower.starts_with("msapplication-") || lower == "theme-color" || lower == "apple-mobile-web-app-title";
    }
    return false;
}

class HeadScanner {
public:
    HeadScanner(std::string_view page, std::string_view pageName)
        : page_(page), pageName_(pageName), eol_(LineEndOf(page))
    {
    }

    std::string_view eol() const { return eol_; }

    [[noreturn]] void fail(const std::string& what) const
    {
        throw EPageError("The page \"" + std::string(pageName_) + "\" " + what);
    }

    // The tag at at ('<' then a letter, or "</" then a letter), or none when
    // the '<' starts no tag.
    std::optional<Tag> tagAt(std::size_t at) const
    {
        Tag tag;
        tag.begin = at;
        std::size_t p = at + 1;
        if (p < page_.size() && page_[p] == '/') {
            tag.endTag = true;
            ++p;
        }
        if (p >= page_.size() || !IsLetter(page_[p]))
            return std::nullopt;
        const std::size_t nameBegin = p;
        while (p < page_.size() && !IsSpace(page_[p]) && page_[p] != '/' && page_[p] != '>')
            ++p;
        tag.name = LowerText(page_.substr(nameBegin, p - nameBegin));
        for (;;) {
            while (p < page_.size() && (IsSpace(page_[p]) || page_[p] == '/'))
                ++p;
            if (p >= page_.size())
                fail("ends inside the tag <" + tag.name + ">");
            if (page_[p] == '>')
                break;
            // An attribute's name may begin with '='; it ends before a space, '/', '>' or '='.
            const std::size_t attributeBegin = p++;
            while (p < page_.size() && !IsSpace(page_[p]) && page_[p] != '/' && page_[p] != '>' && page_[p] != '=')
                ++p;
            std::string name = LowerText(page_.substr(attributeBegin, p - attributeBegin));
            std::size_t q = p;
            while (q < page_.size() && IsSpace(page_[q]))
                ++q;
            std::string value;
            if (q < page_.size() && page_[q] == '=') {
                ++q;
                while (q < page_.size() && IsSpace(page_[q]))
                    ++q;
                if (q < page_.size() && (page_[q] == '"' || page_[q] == '\'')) {
                    const std::size_t close = page_.find(page_[q], q + 1);
                    if (close == std::string_view::npos)
                        fail("ends inside an attribute of the tag <" + tag.name + ">");
                    value = page_.substr(q + 1, close - q - 1);
                    p = close + 1;
                } else {
                    const std::size_t valueBegin = q;
                    while (q < page_.size() && !IsSpace(page_[q]) && page_[q] != '>')
                        ++q;
                    value = page_.substr(valueBegin, q - valueBegin);
                    p = q;
                }
            }
            // Only what tells a favicon line is kept, the first of each name
            // as HTML keeps it: a tag of a million attributes costs one pass.
            if ((name == "rel" || name == "name") && !tag.attribute(name))
                tag.attributes.emplace_back(std::move(name), std::move(value));
        }
        tag.end = p + 1;
        return tag;
    }

    // Past the comment, doctype or other markup declaration at at ("<!" or "<?").
    std::size_t pastDeclaration(std::size_t at) const
    {
        if (page_.substr(at, 4) == "<!--") {
            std::size_t p = at + 4;
            // "<!-->" and "<!--->" are whole comments.
            if (page_.substr(p, 1) == ">")
                return p + 1;
            if (page_.substr(p, 2) == "->")
                return p + 2;
            for (;;) {
                p = page_.find("--", p);
                if (p == std::string_view::npos)
                    fail("ends inside a comment");
                if (page_.substr(p + 2, 1) == ">")
                    return p + 3;
                if (page_.substr(p + 2, 2) == "!>")
                    return p + 4;
                ++p;
            }
        }
        const std::size_t close = page_.find('>', at);
        if (close == std::string_view::npos)
            fail("ends inside a markup declaration");
        return close + 1;
    }

    // Past the end tag of the raw-text element name whose content begins at at.
    std::size_t pastRawText(std::size_t at, const std::string& name) const
    {
        for (std::size_t p = at;; ++p) {
            p = page_.find("</", p);
            if (p == std::string_view::npos)
                fail("ends inside <" + name + ">");
            const std::size_t after = p + 2 + name.size();
            if (after <= page_.size() && LowerText(page_.substr(p + 2, name.size())) == name &&
                (after == page_.size() || IsSpace(page_[after]) || page_[after] == '/' || page_[after] == '>')) {
                return tagAt(p)->end;
            }
        }
    }

    // Whether only spaces and tabs stand between at and the start of its line.
    bool blankBefore(std::size_t at) const
    {
        while (at > 0 && (page_[at - 1] == ' ' || page_[at - 1] == '\t'))
            --at;
        return at == 0 || page_[at - 1] == '\n' || page_[at - 1] == '\r';
    }
    std::size_t lineStart(std::size_t at) const
    {
        while (at > 0 && page_[at - 1] != '\n' && page_[at - 1] != '\r')
            --at;
        return at;
    }
    // Past the spaces and tabs from at; and past the line end there, if any.
    std::size_t pastBlanks(std::size_t at) const
    {
        while (at < page_.size() && (page_[at] == ' ' || page_[at] == '\t'))
            ++at;
        return at;
    }
    bool atLineEnd(std::size_t at) const
    {
        return at == page_.size() || page_[at] == '\n' || page_[at] == '\r';
    }
    // In a page whose lines end in CR, CR LF is two line ends: the lines
    // written there end in CR, and an LF after them is the page's own.
    std::size_t pastLineEnd(std::size_t at) const
    {
        if (page_.substr(at, 2) == "\r\n" && eol_ != "\r")
            return at + 2;
        return at < page_.size() ? at + 1 : at;
    }
    std::string_view indentOf(std::size_t at) const
    {
        const std::size_t start = lineStart(at);
        return page_.substr(start, pastBlanks(start) - start);
    }

    // Past the <head> start tag; fails when the page has none where HTML puts one.
    std::size_t findHead() const
    {
        std::size_t p = page_.starts_with("\xEF\xBB\xBF") ? 3 : 0;
        bool markupSeen = false;
        for (;;) {
            while (p < page_.size() && IsSpace(page_[p]))
                ++p;
            if (p >= page_.size())
                fail(markupSeen ? "has no <head>: add <head></head> where the favicon lines should go"
                                : "is not HTML: it holds no markup");
            if (page_[p] != '<')
                fail(markupSeen ? "has no <head>: add <head></head> where the favicon lines should go"
                                : "is not HTML: it does not begin with markup");
            markupSeen = true;
            if (page_.substr(p, 2) == "<!" || page_.substr(p, 2) == "<?") {
                p = pastDeclaration(p);
                continue;
            }
            const std::optional<Tag> tag = tagAt(p);
            if (tag && !tag->endTag && tag->name == "head")
                return tag->end;
            if (!tag || tag->endTag || tag->name != "html")
                fail("has no <head>: add <head></head> where the favicon lines should go");
            p = tag->end;
        }
    }

    struct Head {
        std::vector<std::pair<std::size_t, std::size_t>> favicons; // [begin, end) of each favicon element
        std::size_t end = 0;                                        // where the head ends
        std::optional<std::string_view> childIndent;                // of its last element on a line of its own
    };

    Head scanHead(const std::set<std::string_view>& ownLines) const
    {
        Head head;
        std::size_t p = findHead();
        int templates = 0; // open <template> elements, whose content is inert
        for (;;) {
            if (p >= page_.size()) {
                if (templates > 0)
                    fail("ends inside <template>");
                head.end = p;
                return head;
            }
            const char c = page_[p];
            if (c != '<') {
                if (templates == 0 && !IsSpace(c)) {
                    head.end = p; // text ends the head
                    return head;
                }
                ++p;
                continue;
            }
            if (page_.substr(p, 2) == "<!" || page_.substr(p, 2) == "<?" ||
                (page_.substr(p, 2) == "</" && !(p + 2 < page_.size() && IsLetter(page_[p + 2])))) {
                p = pastDeclaration(p);
                continue;
            }
            const std::optional<Tag> tag = tagAt(p);
            if (!tag) {
                if (templates == 0) {
                    head.end = p; // a '<' of text
                    return head;
                }
                ++p;
                continue;
            }
            p = tag->end;
            if (tag->endTag) {
                if (tag->name == "template" && templates > 0)
                    --templates;
                else if (templates == 0 && (tag->name == "head" || tag->name == "body" || tag->name == "html" ||
                                            tag->name == "br")) {
                    head.end = tag->begin;
                    return head;
                }
                continue;
            }
            if (templates == 0) {
                if (!IsOneOf(tag->name, kInHead) && tag->name != "head" && tag->name != "html") {
                    head.end = tag->begin;
                    return head;
                }
                if (IsOneOf(tag->name, kInHead) && blankBefore(tag->begin))
                    head.childIndent = indentOf(tag->begin);
                if (IsFaviconElement(*tag) || ownLines.contains(page_.substr(tag->begin, tag->end - tag->begin)))
                    head.favicons.emplace_back(tag->begin, tag->end);
            }
            if (tag->name == "template")
                ++templates;
            else if (IsOneOf(tag->name, kRawText))
                p = pastRawText(p, tag->name);
        }
    }

private:
    std::string_view page_;
    std::string_view pageName_;
    std::string_view eol_;
};

std::vector<std::string_view> SplitLines(std::string_view lines)
{
    std::vector<std::string_view> split;
    while (!lines.empty()) {
        std::size_t stop = lines.find('\n');
        if (stop == std::string_view::npos)
            stop = lines.size();
        std::string_view line = lines.substr(0, stop);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        if (!line.empty())
            split.push_back(line);
        lines.remove_prefix(std::min(stop + 1, lines.size()));
    }
    return split;
}

} // namespace

std::string InjectHeadLines(std::string_view page, std::string_view lines, std::string_view pageName)
{
    HeadScanner scanner(page, pageName);
    if (page.size() > kMaxPageBytes)
        scanner.fail("is larger than " + std::to_string(kMaxPageBytes >> 20) + " MiB");
    if (page.starts_with("\xFF\xFE") || page.starts_with("\xFE\xFF"))
        scanner.fail("is not HTML that can be edited here: it is UTF-16, and only UTF-8 and ASCII pages are");
    if (std::memchr(page.data(), 0, page.size()))
        scanner.fail("is not HTML: it holds NUL bytes");

    const std::vector<std::string_view> ownLines = SplitLines(lines);
    const HeadScanner::Head head = scanner.scanHead({ownLines.begin(), ownLines.end()});
    const std::string_view eol = scanner.eol();

    // What to cut from the page: each favicon element, with its line when it
    // is alone there, and the blanks after it when nothing else follows.
    std::vector<std::pair<std::size_t, std::size_t>> cuts;
    std::size_t at = head.end;
    bool breakBefore = false, indentAfter = false;
    std::string_view indent = head.childIndent.value_or(scanner.indentOf(head.end));
    for (const auto& [begin, end] : head.favicons) {
        const bool alone = scanner.blankBefore(begin);
        const std::size_t blanksEnd = scanner.pastBlanks(end);
        const bool lastOnLine = scanner.atLineEnd(blanksEnd);
        const std::size_t cutBegin = alone ? scanner.lineStart(begin) : begin;
        // The first one's line end goes with it when nothing follows it: the
        // lines bring their own.
        const bool first = cuts.empty();
        const std::size_t cutEnd =
            !lastOnLine ? end : alone || first ? scanner.pastLineEnd(blanksEnd) : blanksEnd;
        if (first) {
            at = cutBegin;
            indent = scanner.indentOf(begin);
            breakBefore = !alone;
            indentAfter = !lastOnLine;
        }
        cuts.emplace_back(cutBegin, cutEnd);
    }
    if (cuts.empty()) {
        const bool alone = scanner.blankBefore(head.end);
        at = alone ? scanner.lineStart(head.end) : head.end;
        breakBefore = !alone;
        indentAfter = !alone && head.end < page.size();
    }
    // The first favicon element shared its line: the lines go on lines of
    // their own, and what followed it starts a line of its indentation.
    std::string block;
    if (breakBefore)
        block += eol;
    for (const std::string_view line : ownLines) {
        block += indent;
        block += line;
        block += eol;
    }
    if (indentAfter)
        block += cuts.empty() ? scanner.indentOf(head.end) : indent;

    std::string out;
    out.reserve(page.size() + block.size());
    std::size_t copied = 0;
    bool placed = false;
    for (const auto& [begin, end] : cuts) {
        out.append(page.substr(copied, begin - copied));
        if (!placed) {
            out += block;
            placed = true;
        }
        copied = end;
    }
    if (!placed) {
        out.append(page.substr(0, at));
        out += block;
        copied = at;
    }
    out.append(page.substr(copied));
    return out;
}

} // namespace bqw
