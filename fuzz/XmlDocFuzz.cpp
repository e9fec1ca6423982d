// XmlDoc::Parse on any text, then reading and printing what it made:
// - a refused text leaves an empty document;
// - an accepted one nests no deeper than the parse limit (the pre-scan must see
//   the nesting the parser sees);
// - what ToString prints of it parses again, into the tree the print rules
//   promise: the same nodes, names, attributes and values, except for what the
//   rules themselves lose, and printing that tree gives the same text again.
//
// What printing loses, and nothing else:
// - an element's value when the element has children (only the children are printed);
// - a value of whitespace only: printed between the tags, it reads back as no text;
// - a declaration without attributes: printed as "<?xml?>", which reads back as a
//   processing instruction, and the parser drops those;
// - bytes that are not UTF-8 or no XML character: printed as U+FFFD.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <rapidxml/rapidxml.hpp>

#include "FuzzSupport.h"
#include "XmlFuzz.h"
#include "xmlui/XmlDoc.h"

namespace {

using Node = rapidxml::xml_node<char>;

// One node of a tree in document order, with its depth: two trees are the same
// when their lists are.
struct Entry {
    std::size_t depth = 0;
    bool declaration = false;
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::string value;

    bool operator==(const Entry& o) const {
        return depth == o.depth && declaration == o.declaration && name == o.name && attributes == o.attributes &&
               value == o.value;
    }
};

bool IsParserWhitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool AllWhitespace(const std::string& s) {
    for (char c : s)
        if (!IsParserWhitespace(c)) return false;
    return true;
}

// The tree below and including `top`, as read (printed == false) or as the
// print rules say it reads back once printed (printed == true). Iterative: the
// parse limit allows 512 levels.
std::vector<Entry> Flatten(const Node* top, bool printed) {
    std::vector<Entry> out;
    std::vector<std::pair<const Node*, std::size_t>> pending{{top, 0}};
    std::vector<const Node*> level;
    while (!pending.empty()) {
        const Node* node = pending.back().first;
        const std::size_t depth = pending.back().second;
        pending.pop_back();
        Entry e;
        e.depth = depth;
        e.declaration = node->type() == rapidxml::node_declaration;
        const auto text = [&](const char* p, std::size_t n) {
            const std::string raw(p, n);
            return printed ? hxfuzz::Printable(raw) : raw;
        };
        e.name = text(node->name(), node->name_size());
        for (const rapidxml::xml_attribute<char>* a = node->first_attribute(); a != nullptr; a = a->next_attribute())
            e.attributes.emplace_back(text(a->name(), a->name_size()), text(a->value(), a->value_size()));
        e.value = text(node->value(), node->value_size());
        if (printed) {
            if (e.declaration && e.attributes.empty()) continue;
            if (node->first_node() != nullptr || AllWhitespace(e.value)) e.value.clear();
        }
        out.push_back(std::move(e));
        level.clear();
        for (const Node* c = node->first_node(); c != nullptr; c = c->next_sibling()) level.push_back(c);
        for (auto it = level.rbegin(); it != level.rend(); ++it) pending.emplace_back(*it, depth + 1);
    }
    return out;
}

std::string Describe(const std::vector<Entry>& entries) {
    std::ostringstream out;
    for (const Entry& e : entries) {
        out << std::string(e.depth, ' ') << (e.declaration ? "?" : "") << "[" << e.name << "]";
        for (const auto& a : e.attributes) out << " [" << a.first << "]=[" << a.second << "]";
        out << " value=[" << e.value << "]\n";
    }
    return out.str();
}

const Node* FirstNode(XmlDoc& doc) { return doc.FindTopElement(nullptr).GetRapidXmlNode(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    XmlDoc doc;
    for (const std::string& text : hxfuzz::SplitDocuments(data, size)) {
        if (!doc.Parse(text.c_str())) {
            HX_FUZZ_CHECK(doc.FindTopElement(nullptr).IsNull(), "input:\n" + text);
            HX_FUZZ_CHECK(doc.ToString().empty(), "input:\n" + text);
            continue;
        }
        const hxfuzz::ElementWalk walk = hxfuzz::WalkElements(doc.FindTopElement(nullptr));
        HX_FUZZ_CHECK(walk.maxDepth <= XmlDoc::kMaxParseDepth, "input:\n" + text);
        const Node* first = FirstNode(doc);
        if (first == nullptr) {
            HX_FUZZ_CHECK(doc.ToString().empty(), "input:\n" + text);
            continue;
        }

        // ToString prints the first top-level node only.
        const std::vector<Entry> expected = Flatten(first, true);
        const std::string printed = doc.ToString();
        const std::string evidence = "input:\n" + text + "\nprinted:\n" + printed;
        XmlDoc again;
        HX_FUZZ_CHECK(again.Parse(printed.c_str()), evidence);
        const Node* back = FirstNode(again);
        const std::vector<Entry> read = back == nullptr ? std::vector<Entry>() : Flatten(back, false);
        HX_FUZZ_CHECK(read == expected,
                      evidence + "\nexpected tree:\n" + Describe(expected) + "tree read back:\n" + Describe(read));

        const std::string reprinted = again.ToString();
        const std::string both = evidence + "\nreprinted:\n" + reprinted;
        // Nothing lost: the same text. Something lost: the next round loses nothing more.
        if (Flatten(first, false) == expected) HX_FUZZ_CHECK(reprinted == printed, both);
        XmlDoc third;
        HX_FUZZ_CHECK(third.Parse(reprinted.c_str()) && third.ToString() == reprinted,
                      both + "\nprinted a third time:\n" + third.ToString());
    }
    return 0;
}
