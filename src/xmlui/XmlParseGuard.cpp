// Mirror of rapidxml::xml_document<char>::parse<parse_declaration_node |
// parse_no_data_nodes> (RapidXml 1.13), reduced to what decides nesting and the
// character-reference limit. The parser's recursion (parse_node -> parse_element ->
// parse_node_contents -> parse_node ...) becomes a depth counter here. Each step below
// names the parser function it follows; the scan must advance exactly where the parser
// does, or deep text could hide from it (for example a "?>" inside a quoted
// declaration attribute, or a ">" inside an attribute value).
//
// Where the parser would raise an error the scan simply stops with Proceed: the parser
// fails at that same place, before it could nest any deeper.
#include "xmlui/XmlParseGuard.h"

#include <rapidxml/rapidxml.hpp>

namespace {

using Tables = rapidxml::internal::lookup_tables<0>;

constexpr unsigned long kMaxCodePoint = 0x10FFFF;

class ParseScan {
public:
    ParseScan(const char* text, std::size_t depthLimit)
        : m_p(reinterpret_cast<const unsigned char*>(text)), m_depthLimit(depthLimit) {}

    XmlScanResult Run();

private:
    enum class Node { Error, Closed, Opened };

    static bool IsWhitespace(unsigned char c) { return Tables::lookup_whitespace[c] != 0; }
    static bool IsNodeNameChar(unsigned char c) { return Tables::lookup_node_name[c] != 0; }
    static bool IsAttributeNameChar(unsigned char c) { return Tables::lookup_attribute_name[c] != 0; }

    void SkipWhitespace() {
        while (IsWhitespace(*m_p)) {
            ++m_p;
        }
    }
    void SkipNodeName() {
        while (IsNodeNameChar(*m_p)) {
            ++m_p;
        }
    }

    Node ScanNode();
    bool ScanAttributes();
    bool ScanCharacterData(unsigned char stop);
    bool SkipPast(const char* terminator, std::size_t length);
    bool SkipDoctype();

    const unsigned char* m_p;
    std::size_t m_depthLimit;
    std::size_t m_depth = 0;
    std::size_t m_maxDepth = 0;
    XmlScanVerdict m_verdict = XmlScanVerdict::Proceed;
};

XmlScanResult ParseScan::Run() {
    // parse_bom
    if (m_p[0] == 0xEF && m_p[1] == 0xBB && m_p[2] == 0xBF) {
        m_p += 3;
    }
    for (;;) {
        if (m_depth == 0) {
            // parse: the top level takes only whitespace and markup.
            SkipWhitespace();
            if (*m_p != '<') {
                break;  // end of text, or the parser's "expected <"
            }
            ++m_p;
        } else {
            // parse_node_contents: whitespace, then data up to the next '<'.
            SkipWhitespace();
            if (*m_p != '<' && !ScanCharacterData('<')) {
                break;
            }
            if (*m_p != '<') {
                break;  // "unexpected end of data"
            }
            if (m_p[1] == '/') {
                // The closing tag's name is not compared with the opening one.
                m_p += 2;
                SkipNodeName();
                SkipWhitespace();
                if (*m_p != '>') {
                    break;
                }
                ++m_p;
                --m_depth;
                continue;
            }
            ++m_p;
        }
        const Node node = ScanNode();
        if (node == Node::Error) {
            break;
        }
        if (node == Node::Opened) {
            ++m_depth;
            if (m_depth > m_maxDepth) {
                m_maxDepth = m_depth;
            }
            if (m_depth > m_depthLimit) {
                m_verdict = XmlScanVerdict::TooDeep;
                break;
            }
        }
    }
    return XmlScanResult{m_verdict, m_maxDepth};
}

// parse_node, with m_p just after '<'.
ParseScan::Node ParseScan::ScanNode() {
    const unsigned char* t = m_p;
    if (t[0] == '?') {
        ++m_p;
        t = m_p;
        if ((t[0] == 'x' || t[0] == 'X') && (t[1] == 'm' || t[1] == 'M') && (t[2] == 'l' || t[2] == 'L') &&
            IsWhitespace(t[3])) {
            // parse_xml_declaration: attributes (quoted values may hold "?>"), then "?>".
            m_p += 4;
            SkipWhitespace();
            if (!ScanAttributes() || m_p[0] != '?' || m_p[1] != '>') {
                return Node::Error;
            }
            m_p += 2;
            return Node::Closed;
        }
        return SkipPast("?>", 2) ? Node::Closed : Node::Error;  // parse_pi
    }
    if (t[0] == '!') {
        if (t[1] == '-' && t[2] == '-') {
            m_p += 3;
            return SkipPast("-->", 3) ? Node::Closed : Node::Error;  // parse_comment
        }
        if (t[1] == '[' && t[2] == 'C' && t[3] == 'D' && t[4] == 'A' && t[5] == 'T' && t[6] == 'A' && t[7] == '[') {
            m_p += 8;
            return SkipPast("]]>", 3) ? Node::Closed : Node::Error;  // parse_cdata
        }
        if (t[1] == 'D' && t[2] == 'O' && t[3] == 'C' && t[4] == 'T' && t[5] == 'Y' && t[6] == 'P' && t[7] == 'E' &&
            IsWhitespace(t[8])) {
            m_p += 9;
            return SkipDoctype() ? Node::Closed : Node::Error;  // parse_doctype
        }
        // Any other "<!": skipped up to the next '>'.
        ++m_p;
        return SkipPast(">", 1) ? Node::Closed : Node::Error;
    }
    // parse_element
    const unsigned char* name = m_p;
    SkipNodeName();
    if (m_p == name) {
        return Node::Error;
    }
    SkipWhitespace();
    if (!ScanAttributes()) {
        return Node::Error;
    }
    if (*m_p == '>') {
        ++m_p;
        return Node::Opened;
    }
    if (m_p[0] == '/' && m_p[1] == '>') {
        m_p += 2;
        return Node::Closed;
    }
    return Node::Error;
}

// parse_node_attributes
bool ParseScan::ScanAttributes() {
    while (IsAttributeNameChar(*m_p)) {
        ++m_p;
        while (IsAttributeNameChar(*m_p)) {
            ++m_p;
        }
        SkipWhitespace();
        if (*m_p != '=') {
            return false;
        }
        ++m_p;
        SkipWhitespace();
        const unsigned char quote = *m_p;
        if (quote != '\'' && quote != '"') {
            return false;
        }
        ++m_p;
        if (!ScanCharacterData(quote) || *m_p != quote) {
            return false;
        }
        ++m_p;
        SkipWhitespace();
    }
    return true;
}

// skip_and_expand_character_refs: advances to stop or NUL. Only numeric references
// matter here; no reference spans a stop character, so the parser ends the run where
// this does. The parser's own accumulator wraps (unsigned long) and could turn a huge
// reference into an accepted character; this one saturates, so every reference above
// U+10FFFF is refused.
bool ParseScan::ScanCharacterData(unsigned char stop) {
    while (*m_p != stop && *m_p != 0) {
        if (m_p[0] == '&' && m_p[1] == '#') {
            const bool hex = m_p[2] == 'x';
            const unsigned long base = hex ? 16 : 10;
            m_p += hex ? 3 : 2;
            unsigned long code = 0;
            for (unsigned char digit = Tables::lookup_digits[*m_p]; digit != 0xFF;
                 digit = Tables::lookup_digits[*m_p]) {
                if (code <= kMaxCodePoint) {
                    code = code * base + digit;
                }
                ++m_p;
            }
            if (code > kMaxCodePoint) {
                m_verdict = XmlScanVerdict::CharacterReferenceTooLarge;
                return false;
            }
            continue;
        }
        ++m_p;
    }
    return true;
}

// The skipping loops of parse_pi, parse_comment, parse_cdata and unknown "<!" nodes.
bool ParseScan::SkipPast(const char* terminator, std::size_t length) {
    for (;;) {
        std::size_t i = 0;
        while (i < length && m_p[i] == static_cast<unsigned char>(terminator[i])) {
            ++i;
        }
        if (i == length) {
            m_p += length;
            return true;
        }
        if (*m_p == 0) {
            return false;
        }
        ++m_p;
    }
}

// parse_doctype: up to '>', with bracketed internal subsets skipped as a whole.
bool ParseScan::SkipDoctype() {
    while (*m_p != '>') {
        if (*m_p == 0) {
            return false;
        }
        if (*m_p == '[') {
            ++m_p;
            int depth = 1;
            while (depth > 0) {
                if (*m_p == '[') {
                    ++depth;
                } else if (*m_p == ']') {
                    --depth;
                } else if (*m_p == 0) {
                    return false;
                }
                ++m_p;
            }
        } else {
            ++m_p;
        }
    }
    ++m_p;
    return true;
}

}  // namespace

XmlScanResult ScanXmlForParse(const char* text, std::size_t depthLimit) {
    if (text == nullptr) {
        return XmlScanResult{XmlScanVerdict::Proceed, 0};
    }
    return ParseScan(text, depthLimit).Run();
}
