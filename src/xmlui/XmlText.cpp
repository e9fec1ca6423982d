// The text of the printed document: references for the characters each place
// needs escaped, and every byte sequence XML 1.0 does not allow replaced by
// U+FFFD (see AppendXmlText), with plain runs copied whole.
#include "xmlui/XmlTextSink.h"

#include <cstdint>
#include <cstring>

namespace hxxml {

namespace {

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

}  // namespace

namespace printing {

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

}  // namespace printing

void AppendXmlText(std::string& out, const char* text, std::size_t size, Escape escape) {
    printing::Sink sink(out);
    printing::Text(sink, text, size, escape);
}

}  // namespace hxxml
