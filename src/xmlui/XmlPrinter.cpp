#include "xmlui/XmlPrinter.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <rapidxml/rapidxml.hpp>

namespace hxxml {

namespace {

using Node = rapidxml::xml_node<char>;

const char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

// Bytes that leave the fast path: references, controls and every non-ASCII
// byte (which starts a sequence to check). TAB, LF and CR are plain.
struct ByteTable {
    bool stop[4][256];
    constexpr ByteTable() : stop() {
        for (int e = 0; e < 4; ++e) {
            for (int b = 0; b < 256; ++b) stop[e][b] = b >= 0x80 || (b < 0x20 && b != 0x09 && b != 0x0A && b != 0x0D);
        }
        const int text = static_cast<int>(Escape::Text);
        const int dq = static_cast<int>(Escape::InDoubleQuotes);
        const int ap = static_cast<int>(Escape::InApostrophes);
        // A char subscript would be negative for bytes past 0x7F where char is signed.
        constexpr auto at = [](char c) { return static_cast<unsigned char>(c); };
        for (int e : {text, dq, ap}) {
            stop[e][at('<')] = true;
            stop[e][at('>')] = true;
            stop[e][at('&')] = true;
        }
        stop[text][at('\'')] = true;
        stop[text][at('"')] = true;
        stop[dq][at('"')] = true;
        stop[ap][at('\'')] = true;
    }
};
constexpr ByteTable kTable;

// Length of the well-formed UTF-8 sequence for an allowed character at p, or 0
// when the bytes at p are no such sequence; *bad then tells how many bytes form
// the maximal ill-formed part to replace by one U+FFFD.
std::size_t ValidSequence(const unsigned char* p, std::size_t left, std::size_t* bad) {
    const unsigned char b0 = p[0];
    std::size_t need = 0;
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        if (b0 == 0xE0) lo = 0xA0;       // no overlong forms
        else if (b0 == 0xED) hi = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        if (b0 == 0xF0) lo = 0x90;       // no overlong forms
        else if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
        *bad = 1;  // a stray continuation byte, C0, C1 or F5..FF
        return 0;
    }
    std::size_t i = 1;
    for (; i <= need; ++i) {
        if (i >= left) break;
        const unsigned char b = p[i];
        const bool inRange = i == 1 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
        if (!inRange) break;
    }
    if (i <= need) {
        *bad = i;  // truncated: the lead byte and the continuation bytes that fit
        return 0;
    }
    // U+FFFE and U+FFFF are well-formed UTF-8 but no XML characters.
    if (b0 == 0xEF && p[1] == 0xBF && (p[2] == 0xBE || p[2] == 0xBF)) {
        *bad = 3;
        return 0;
    }
    return need + 1;
}

// Writes into the string through a pointer: the string is grown in steps, so a
// byte costs one store and a run one copy, not a call with its own bounds
// check. An appending sink cuts the string back to what was written at the
// end; a scratch sink writes from the start of a buffer whose whole length is
// room, and leaves that length (and the bytes past Size) as they are, so a
// buffer used again is neither shrunk nor zero-filled again.
class Sink {
public:
    explicit Sink(std::string& out) : m_out(out), m_data(&out[0]), m_pos(out.size()), m_room(out.size()) {}
    struct ScratchTag {};
    Sink(std::string& scratch, ScratchTag)
        : m_out(scratch), m_data(&scratch[0]), m_pos(0), m_room(scratch.size()), m_bTrim(false) {}
    ~Sink() {
        if (m_bTrim) m_out.resize(m_pos);
    }
    std::size_t Size() const { return m_pos; }
    Sink(const Sink&) = delete;
    Sink& operator=(const Sink&) = delete;

    void Put(char c) {
        Room(1);
        m_data[m_pos++] = c;
    }
    void Put(const char* text, std::size_t size) {
        Room(size);
        Copy(m_data + m_pos, text, size);
        m_pos += size;
    }
    template <std::size_t N>
    void Literal(const char (&text)[N]) {
        Put(text, N - 1);
    }
    void Fill(std::size_t count, char c) {
        Room(count);
        std::memset(m_data + m_pos, c, count);
        m_pos += count;
    }

private:
    // Names and values are mostly a few bytes long: such a copy is two
    // overlapping moves in place, not a call.
    static void Copy(char* to, const char* from, std::size_t size) {
        if (size > 16) {
            std::memcpy(to, from, size);
        } else if (size >= 8) {
            std::uint64_t head;
            std::uint64_t tail;
            std::memcpy(&head, from, 8);
            std::memcpy(&tail, from + size - 8, 8);
            std::memcpy(to, &head, 8);
            std::memcpy(to + size - 8, &tail, 8);
        } else if (size >= 4) {
            std::uint32_t head;
            std::uint32_t tail;
            std::memcpy(&head, from, 4);
            std::memcpy(&tail, from + size - 4, 4);
            std::memcpy(to, &head, 4);
            std::memcpy(to + size - 4, &tail, 4);
        } else {
            for (std::size_t i = 0; i < size; ++i) to[i] = from[i];
        }
    }

    void Room(std::size_t size) {
        if (m_room - m_pos < size) Grow(size);
    }
    void Grow(std::size_t size) {
        std::size_t want = std::max(m_pos + size, 2 * m_room);
        want = std::max(want, std::max<std::size_t>(m_out.capacity(), 256));
        m_out.resize(want);
        m_data = &m_out[0];
        m_room = want;
    }

    std::string& m_out;
    char* m_data;
    std::size_t m_pos;
    std::size_t m_room;
    bool m_bTrim = true;
};

// Eight bytes at a time: true when none of them leaves the fast path for
// this escape. Exact for "none", so a word it passes is copied unlooked-at;
// a word it stops is looked at byte by byte (TAB, LF and CR stop it though
// they are plain).
constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighs = 0x8080808080808080ull;

constexpr std::uint64_t HasZeroByte(std::uint64_t v) { return (v - kOnes) & ~v & kHighs; }
constexpr std::uint64_t HasByte(std::uint64_t v, unsigned char c) { return HasZeroByte(v ^ (kOnes * c)); }

template <Escape E>
bool WordIsPlain(std::uint64_t w) {
    // Any byte >= 0x80, then (all bytes below 0x80) any byte below 0x20.
    std::uint64_t stop = (w & kHighs) | ((w - kOnes * 0x20) & ~w & kHighs);
    if (E != Escape::None) stop |= HasByte(w, '<') | HasByte(w, '>') | HasByte(w, '&');
    if (E == Escape::Text || E == Escape::InDoubleQuotes) stop |= HasByte(w, '"');
    if (E == Escape::Text || E == Escape::InApostrophes) stop |= HasByte(w, '\'');
    return stop == 0;
}

template <Escape E>
const unsigned char* SkipPlainWords(const unsigned char* p, const unsigned char* end) {
    while (end - p >= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        if (!WordIsPlain<E>(w)) break;
        p += 8;
    }
    return p;
}

const unsigned char* SkipPlainWords(const unsigned char* p, const unsigned char* end, Escape escape) {
    switch (escape) {
        case Escape::None: return SkipPlainWords<Escape::None>(p, end);
        case Escape::Text: return SkipPlainWords<Escape::Text>(p, end);
        case Escape::InDoubleQuotes: return SkipPlainWords<Escape::InDoubleQuotes>(p, end);
        case Escape::InApostrophes: return SkipPlainWords<Escape::InApostrophes>(p, end);
    }
    return p;
}

// How many bytes from the start go through unchanged under this escape.
std::size_t PlainPrefix(const char* text, std::size_t size, Escape escape) {
    const bool* stop = kTable.stop[static_cast<int>(escape)];
    const unsigned char* const begin = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* const end = begin + size;
    const unsigned char* p = SkipPlainWords(begin, end, escape);
    while (p != end && !stop[*p]) ++p;
    return static_cast<std::size_t>(p - begin);
}

void Text(Sink& out, const char* text, std::size_t size, Escape escape) {
    const bool* stop = kTable.stop[static_cast<int>(escape)];
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* const end = p + size;
    while (p != end) {
        const unsigned char* run = p;
        p = SkipPlainWords(p, end, escape);
        while (p != end && !stop[*p]) ++p;
        if (p != run) out.Put(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
        if (p == end) break;
        const unsigned char c = *p;
        if (c < 0x80) {
            switch (c) {
                case '<': out.Literal("&lt;"); break;
                case '>': out.Literal("&gt;"); break;
                case '&': out.Literal("&amp;"); break;
                case '\'': out.Literal("&apos;"); break;
                case '"': out.Literal("&quot;"); break;
                default: out.Literal(kReplacement); break;  // a control character
            }
            ++p;
            continue;
        }
        std::size_t bad = 0;
        const std::size_t n = ValidSequence(p, static_cast<std::size_t>(end - p), &bad);
        if (n != 0) {
            out.Put(reinterpret_cast<const char*>(p), n);
            p += n;
        } else {
            out.Literal(kReplacement);
            p += bad;
        }
    }
}

void Indent(Sink& out, int indent) { out.Fill(static_cast<std::size_t>(indent), '\t'); }

void Name(Sink& out, const char* name, std::size_t size) { Text(out, name, size, Escape::None); }

// Names as they are: the caller knows that each is plain.
void PlainName(Sink& out, const char* name, std::size_t size) { out.Put(name, size); }

template <void (*PrintName)(Sink&, const char*, std::size_t) = Name>
void PrintAttributes(Sink& out, const Node& node) {
    for (const rapidxml::xml_attribute<char>* a = node.first_attribute(); a != nullptr; a = a->next_attribute()) {
        out.Put(' ');
        PrintName(out, a->name(), a->name_size());
        out.Put('=');
        const char* const value = a->value();
        const std::size_t size = a->value_size();
        // Most values need no reference at all: one look finds that, and
        // only a value with a stop byte is searched for a double quote.
        const std::size_t plain = PlainPrefix(value, size, Escape::InDoubleQuotes);
        if (plain != size && std::memchr(value + plain, '"', size - plain) != nullptr) {
            out.Put('\'');
            Text(out, value, size, Escape::InApostrophes);
            out.Put('\'');
        } else {
            out.Put('"');
            out.Put(value, plain);
            Text(out, value + plain, size - plain, Escape::InDoubleQuotes);
            out.Put('"');
        }
    }
}

void PrintNode(Sink& out, const Node& node, int indent);

void PrintChildren(Sink& out, const Node& node, int indent) {
    for (const Node* child = node.first_node(); child != nullptr; child = child->next_sibling())
        PrintNode(out, *child, indent);
}

void PrintElement(Sink& out, const Node& node, int indent) {
    Indent(out, indent);
    out.Put('<');
    Name(out, node.name(), node.name_size());
    PrintAttributes(out, node);
    const Node* child = node.first_node();
    if (node.value_size() == 0 && child == nullptr) {
        out.Literal("/>");
        return;
    }
    out.Put('>');
    if (child == nullptr) {
        Text(out, node.value(), node.value_size(), Escape::Text);
    } else if (child->next_sibling() == nullptr && child->type() == rapidxml::node_data) {
        Text(out, child->value(), child->value_size(), Escape::Text);
    } else {
        out.Put('\n');
        PrintChildren(out, node, indent + 1);
        Indent(out, indent);
    }
    out.Literal("</");
    Name(out, node.name(), node.name_size());
    out.Put('>');
}

// Markup around raw content, as RapidXml writes the node kinds a parse may keep.
template <std::size_t O, std::size_t C>
void PrintWrapped(Sink& out, const Node& node, int indent, const char (&open)[O], const char (&close)[C]) {
    Indent(out, indent);
    out.Literal(open);
    Text(out, node.value(), node.value_size(), Escape::None);
    out.Literal(close);
}

void PrintNode(Sink& out, const Node& node, int indent) {
    switch (node.type()) {
        case rapidxml::node_document:
            PrintChildren(out, node, indent);
            break;
        case rapidxml::node_element:
            PrintElement(out, node, indent);
            break;
        case rapidxml::node_data:
            Indent(out, indent);
            Text(out, node.value(), node.value_size(), Escape::Text);
            break;
        case rapidxml::node_cdata:
            PrintWrapped(out, node, indent, "<![CDATA[", "]]>");
            break;
        case rapidxml::node_declaration:
            Indent(out, indent);
            out.Literal("<?xml");
            PrintAttributes(out, node);
            out.Literal("?>");
            break;
        case rapidxml::node_comment:
            PrintWrapped(out, node, indent, "<!--", "-->");
            break;
        case rapidxml::node_doctype:
            PrintWrapped(out, node, indent, "<!DOCTYPE ", ">");
            break;
        case rapidxml::node_pi:
            Indent(out, indent);
            out.Literal("<?");
            Name(out, node.name(), node.name_size());
            out.Put(' ');
            Text(out, node.value(), node.value_size(), Escape::None);
            out.Literal("?>");
            break;
    }
    out.Put('\n');
}

// A document that was only built holds elements without values; anything
// else takes the general path, so the text is the same either way.
void PrintBuilt(Sink& out, const Node& node, int indent) {
    const Node* child = node.first_node();
    if (node.type() != rapidxml::node_element || node.value_size() != 0 ||
        (child != nullptr && child->type() != rapidxml::node_element)) {
        PrintNode(out, node, indent);
        return;
    }
    Indent(out, indent);
    out.Put('<');
    PlainName(out, node.name(), node.name_size());
    PrintAttributes<PlainName>(out, node);
    if (child == nullptr) {
        out.Literal("/>\n");
        return;
    }
    out.Literal(">\n");
    for (; child != nullptr; child = child->next_sibling()) PrintBuilt(out, *child, indent + 1);
    Indent(out, indent);
    out.Literal("</");
    PlainName(out, node.name(), node.name_size());
    out.Literal(">\n");
}

}  // namespace

std::size_t PrintXmlNodeInto(std::string& scratch, const rapidxml::xml_node<char>& node) {
    Sink sink(scratch, Sink::ScratchTag{});
    PrintNode(sink, node, 0);
    return sink.Size();
}

std::size_t PrintBuiltNodeInto(std::string& scratch, const rapidxml::xml_node<char>& node) {
    Sink sink(scratch, Sink::ScratchTag{});
    PrintBuilt(sink, node, 0);
    return sink.Size();
}

void AppendXmlText(std::string& out, const char* text, std::size_t size, Escape escape) {
    Sink sink(out);
    Text(sink, text, size, escape);
}

void PrintXmlNode(std::string& out, const rapidxml::xml_node<char>& node) {
    Sink sink(out);
    PrintNode(sink, node, 0);
}

}  // namespace hxxml
