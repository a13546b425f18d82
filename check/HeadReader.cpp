// Reading a page's head: where it ends and a count of its tags first, then
// gumbo with an arena for its memory, then one walk over the tree with a
// stack of our own.
#include "check/HeadReader.h"

#include "check/CheckError.h"
#include "check/Libraries.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>

namespace bqw::check {
namespace {

// gumbo's allocations, all freed together when the arena goes: gumbo's own
// destroy recurses once per level of the tree.
class Arena {
public:
    Arena() = default;
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;
    ~Arena()
    {
        for (void* block : blocks_)
            std::free(block); // NOLINT(cppcoreguidelines-no-malloc): gumbo's C allocator interface
    }
    static void* Allocate(void* self, size_t bytes)
    {
        void* block = std::malloc(bytes); // NOLINT(cppcoreguidelines-no-malloc)
        if (!block)
            std::abort(); // gumbo cannot take a failed allocation
        static_cast<Arena*>(self)->blocks_.push_back(block);
        return block;
    }
    // Growing vectors free their old storage: kept until the end, which
    // costs at most as much again as the tree.
    static void Free(void*, void*) {}

private:
    std::vector<void*> blocks_;
};

std::string Lower(std::string_view text)
{
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

std::size_t CountTags(std::string_view html)
{
    std::size_t tags = 0;
    for (std::size_t at = html.find('<'); at != std::string_view::npos; at = html.find('<', at + 1))
        if (at + 1 < html.size() && std::isalpha(static_cast<unsigned char>(html[at + 1])))
            ++tags;
    return tags;
}

bool StartsWithNoCase(std::string_view text, std::size_t at, std::string_view prefix)
{
    if (text.size() - at < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[at + i])) != prefix[i])
            return false;
    return true;
}

std::size_t FindNoCase(std::string_view text, std::size_t from, std::string_view needle)
{
    for (std::size_t at = text.find('<', from); at != std::string_view::npos; at = text.find('<', at + 1))
        if (StartsWithNoCase(text, at, needle))
            return at;
    return text.size();
}

// Where the head ends: at </head>, <body>, or the first start tag that the
// head cannot hold (HTML5 ends the head there and begins the body). The text
// of comments, scripts, styles, the title, <noscript> and <template> is
// passed over. The parser reads no further: a page's body may be megabytes
// of deeply nested tags, whose tree building costs time with the square of
// the depth, and holds nothing the checks read.
std::size_t HeadEnd(std::string_view html)
{
    constexpr std::string_view kHeadTags[] = {"html", "head", "base", "link", "meta", "title",
                                              "style", "script", "noscript", "template"};
    constexpr std::string_view kTextTags[] = {"title", "style", "script", "noscript", "template"};
    std::size_t at = 0;
    while ((at = html.find('<', at)) != std::string_view::npos) {
        if (html.compare(at, 4, "<!--") == 0) {
            const auto end = html.find("-->", at + 4);
            at = end == std::string_view::npos ? html.size() : end + 3;
            continue;
        }
        const bool closing = at + 1 < html.size() && html[at + 1] == '/';
        std::size_t nameEnd = at + (closing ? 2 : 1);
        while (nameEnd < html.size() && std::isalnum(static_cast<unsigned char>(html[nameEnd])))
            ++nameEnd;
        const std::string name = Lower(html.substr(at + (closing ? 2 : 1), nameEnd - at - (closing ? 2 : 1)));
        if (closing && (name == "head" || name == "html" || name == "body"))
            return at;
        if (!closing && !name.empty() &&
            std::find(std::begin(kHeadTags), std::end(kHeadTags), name) == std::end(kHeadTags))
            return at;
        // Past the tag, its quoted attribute values whole.
        char quote = 0;
        std::size_t end = nameEnd;
        for (; end < html.size() && (quote || html[end] != '>'); ++end)
            if (quote ? html[end] == quote : (html[end] == '"' || html[end] == '\''))
                quote = quote ? 0 : html[end];
        at = std::min(end + 1, html.size());
        if (!closing && std::find(std::begin(kTextTags), std::end(kTextTags), name) != std::end(kTextTags))
            at = FindNoCase(html, at, "</" + name);
    }
    return html.size();
}

std::string Trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\n\r\f");
    if (first == std::string_view::npos)
        return {};
    return std::string(text.substr(first, text.find_last_not_of(" \t\n\r\f") - first + 1));
}

std::optional<std::string> Attribute(const GumboElement& element, const char* name)
{
    if (const GumboAttribute* attribute = GumboParser().get_attribute(&element.attributes, name))
        return std::string(attribute->value);
    return std::nullopt;
}

std::vector<std::string> Tokens(std::string_view text)
{
    std::vector<std::string> tokens;
    std::size_t at = 0;
    while ((at = text.find_first_not_of(" \t\n\r\f", at)) != std::string_view::npos) {
        const auto end = std::min(text.find_first_of(" \t\n\r\f", at), text.size());
        tokens.push_back(Lower(text.substr(at, end - at)));
        at = end;
    }
    return tokens;
}

std::string TextOf(const GumboNode& node)
{
    std::string text;
    const GumboVector& children = node.v.element.children;
    for (unsigned i = 0; i < children.length; ++i) {
        const auto* child = static_cast<const GumboNode*>(children.data[i]);
        if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_WHITESPACE)
            text += child->v.text.text;
    }
    return Trimmed(text);
}

void ReadElement(const GumboNode& node, const CheckLimits& limits, PageHead& head)
{
    const GumboElement& element = node.v.element;
    if (element.tag == GUMBO_TAG_LINK) {
        HeadLink link;
        link.rels = Tokens(Attribute(element, "rel").value_or(""));
        if (std::none_of(link.rels.begin(), link.rels.end(), IsIconRel))
            return;
        if (head.links.size() >= limits.maxIcons) {
            ++head.skippedLinks;
            return;
        }
        link.href = Trimmed(Attribute(element, "href").value_or(""));
        link.sizes = Attribute(element, "sizes");
        link.type = Attribute(element, "type");
        link.media = Attribute(element, "media");
        head.links.push_back(std::move(link));
    } else if (element.tag == GUMBO_TAG_META) {
        const std::string name = Lower(Trimmed(Attribute(element, "name").value_or("")));
        const auto content = Attribute(element, "content");
        if (name == "theme-color" && content)
            head.themeColours.push_back(Trimmed(*content));
        else if (name == "apple-mobile-web-app-title" && content && !head.appleTitle)
            head.appleTitle = Trimmed(*content);
    } else if (element.tag == GUMBO_TAG_BASE && !head.baseHref) {
        head.baseHref = Attribute(element, "href");
    } else if (element.tag == GUMBO_TAG_TITLE && !head.title) {
        head.title = TextOf(node);
    }
}

} // namespace

bool HeadLink::has(std::string_view rel) const
{
    return std::find(rels.begin(), rels.end(), rel) != rels.end();
}

bool IsIconRel(std::string_view rel)
{
    return rel == "icon" || rel == "apple-touch-icon" || rel == "apple-touch-icon-precomposed" || rel == "manifest" ||
           rel == "mask-icon";
}

PageHead ReadHead(std::string_view html, const CheckLimits& limits)
{
    if (html.size() > limits.maxPageBytes)
        throw ECheck("the page is larger than " + std::to_string(limits.maxPageBytes >> 20) + " MiB");
    html = html.substr(0, HeadEnd(html));
    if (CountTags(html) > limits.maxHeadTags)
        throw ECheck("the page's head has more than " + std::to_string(limits.maxHeadTags) + " tags");

    Arena arena;
    const Gumbo& gumbo = GumboParser();
    GumboOptions options = *gumbo.defaultOptions;
    options.allocator = &Arena::Allocate;
    options.deallocator = &Arena::Free;
    options.userdata = &arena;
    options.max_errors = 0; // the page's HTML errors are not ours to report
    GumboOutput* output = gumbo.parse_with_options(&options, html.data(), html.size());

    PageHead head;
    // Elements in <template> and <noscript> (which browsers with scripts
    // parse as text) are not links of the page.
    std::vector<const GumboNode*> stack{output->root};
    while (!stack.empty()) {
        const GumboNode* node = stack.back();
        stack.pop_back();
        if (node->type != GUMBO_NODE_ELEMENT)
            continue;
        const GumboElement& element = node->v.element;
        if (element.tag_namespace != GUMBO_NAMESPACE_HTML || element.tag == GUMBO_TAG_TEMPLATE ||
            element.tag == GUMBO_TAG_NOSCRIPT)
            continue;
        ReadElement(*node, limits, head);
        // Pushed in reverse, so that elements come off in document order.
        for (unsigned i = element.children.length; i-- > 0;)
            stack.push_back(static_cast<const GumboNode*>(element.children.data[i]));
    }
    return head;
}

} // namespace bqw::check
