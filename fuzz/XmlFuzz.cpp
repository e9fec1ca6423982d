/*
 * Cuts fuzz input into documents and walks parsed trees with an explicit stack, so deep nesting
 * cannot exhaust the call stack. WalkElements and WalkFrom share one routine and differ only in
 * whether the start node's siblings are walked too.
 */
#include "XmlFuzz.h"

#include <cstring>
#include <utility>

#include "FuzzSupport.h"
#include "xmlui/XmlPrinter.h"

namespace hxfuzz {
namespace {

void Walk(const XmlNode& start, bool siblingsToo, ElementWalk& walk) {
    // Pending nodes with their depth; children are pushed last first so that
    // they come off in document order.
    std::vector<std::pair<XmlNode, std::size_t>> pending;
    std::vector<XmlNode> level;
    // Without siblings the step yields a null node, so the loop ends after the start node; a null
    // start gives an empty walk.
    for (XmlNode n = start; !n.IsNull(); n = siblingsToo ? n.NextSibling() : XmlNode()) level.push_back(n);
    for (auto it = level.rbegin(); it != level.rend(); ++it) pending.emplace_back(*it, 1);
    while (!pending.empty()) {
        // Copied rather than referenced, because pop_back destroys the entry.
        const XmlNode node = pending.back().first;
        const std::size_t depth = pending.back().second;
        pending.pop_back();
        walk.bytesRead += node.GetName().size() + node.GetValue().size() + node.GetAttribute("id").size();
        // Such a node is counted, but its children are not visited and it does not raise maxDepth.
        if (!node.IsElement()) {
            ++walk.otherNodes;
            continue;
        }
        walk.elements.push_back(node);
        if (depth > walk.maxDepth) walk.maxDepth = depth;
        level.clear();
        for (XmlNode c = node.FirstChild(); !c.IsNull(); c = c.NextSibling()) level.push_back(c);
        for (auto it = level.rbegin(); it != level.rend(); ++it) pending.emplace_back(*it, depth + 1);
    }
}

}  // namespace

std::vector<std::string> SplitDocuments(const std::uint8_t* data, std::size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    const void* nul = std::memchr(text, '\0', size);
    if (nul == nullptr) return {std::string(text, size)};
    const std::size_t cut = static_cast<const char*>(nul) - text;
    // Only the first NUL cuts: "a\0b\0c" gives "a" and "b\0c", and a NUL at the very end gives an
    // empty second document.
    return {std::string(text, cut), std::string(text + cut + 1, size - cut - 1)};
}

std::string Printable(const std::string& text) {
    std::string out;
    hxxml::AppendXmlText(out, text.data(), text.size(), hxxml::Escape::None);
    return out;
}

ElementWalk WalkElements(const XmlNode& first) {
    ElementWalk walk;
    Walk(first, true, walk);
    return walk;
}

ElementWalk WalkFrom(const XmlNode& root) {
    ElementWalk walk;
    Walk(root, false, walk);
    return walk;
}

}  // namespace hxfuzz
