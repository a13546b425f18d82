// Reading a page's head: a cheap count of its tags first, then gumbo with an
// arena for its memory, then one walk over the tree with a stack of our own.
#include "check/HeadReader.h"

#include "check/CheckError.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <gumbo.h>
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

std::size_t CountTags(std::string_view html)
{
    std::size_t tags = 0;
    for (std::size_t at = html.find('<'); at != std::string_view::npos; at = html.find('<', at + 1))
        if (at + 1 < html.size() && std::isalpha(static_cast<unsigned char>(html[at + 1])))
            ++tags;
    return tags;
}

std::string Lower(std::string_view text)
{
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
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
    if (const GumboAttribute* attribute = gumbo_get_attribute(&element.attributes, name))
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

void ReadElement(const GumboNode& node, bool inHead, const CheckLimits& limits, PageHead& head)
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
        link.inHead = inHead;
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
    if (CountTags(html) > limits.maxPageTags)
        throw ECheck("the page has more than " + std::to_string(limits.maxPageTags) + " tags");

    Arena arena;
    GumboOptions options = kGumboDefaultOptions;
    options.allocator = &Arena::Allocate;
    options.deallocator = &Arena::Free;
    options.userdata = &arena;
    options.max_errors = 0; // the page's HTML errors are not ours to report
    GumboOutput* output = gumbo_parse_with_options(&options, html.data(), html.size());

    PageHead head;
    // Elements in <template> and <noscript> (which browsers with scripts
    // parse as text) are not links of the page; the head's are, and the
    // body's too, which browsers take all the same.
    struct Entry {
        const GumboNode* node;
        bool inHead;
    };
    std::vector<Entry> stack{{output->root, false}};
    while (!stack.empty()) {
        const Entry entry = stack.back();
        stack.pop_back();
        if (entry.node->type != GUMBO_NODE_ELEMENT)
            continue;
        const GumboElement& element = entry.node->v.element;
        if (element.tag_namespace != GUMBO_NAMESPACE_HTML || element.tag == GUMBO_TAG_TEMPLATE ||
            element.tag == GUMBO_TAG_NOSCRIPT)
            continue;
        ReadElement(*entry.node, entry.inHead, limits, head);
        const bool inHead = entry.inHead || element.tag == GUMBO_TAG_HEAD;
        // Pushed in reverse, so that elements come off in document order.
        for (unsigned i = element.children.length; i-- > 0;)
            stack.push_back({static_cast<const GumboNode*>(element.children.data[i]), inHead});
    }
    return head;
}

} // namespace bqw::check
