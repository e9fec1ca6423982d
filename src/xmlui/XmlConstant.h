// A name or value that outlives every document: a string literal or the text
// of a static table. A document keeps a pointer to it instead of a copy in its
// pool, and knows from `plain` whether the printer may copy it as it is.
#pragma once

#include <cstddef>
#include <string>

class XmlConstant {
public:
    // For a text of a static table (UIVocabulary names and the like), never
    // for a buffer that is freed or reused.
    static constexpr XmlConstant Static(const char* text) {
        return XmlConstant(text, std::char_traits<char>::length(text));
    }

    constexpr XmlConstant(const char* text, std::size_t size)
        : m_text(text), m_sizeAndPlain(size | (IsPlain(text, size) ? kPlainBit : 0)) {}

    constexpr const char* Text() const { return m_text; }
    constexpr std::size_t Size() const { return m_sizeAndPlain & ~kPlainBit; }
    // Every byte is printed as it is in a name: ASCII, no control but TAB, LF, CR.
    constexpr bool Plain() const { return (m_sizeAndPlain & kPlainBit) != 0; }

    static constexpr bool IsPlainByte(unsigned char b) {
        return b < 0x80 && (b >= 0x20 || b == 0x09 || b == 0x0A || b == 0x0D);
    }
    static constexpr bool IsPlain(const char* text, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) {
            if (!IsPlainByte(static_cast<unsigned char>(text[i]))) return false;
        }
        return true;
    }

private:
    // The flag rides in the size's top bit: two words travel in registers.
    static constexpr std::size_t kPlainBit = ~(~std::size_t{0} >> 1);

    const char* m_text;
    std::size_t m_sizeAndPlain;
};

namespace hxxml {
inline namespace literals {
// "label"_xml: a literal as an XmlConstant, its length known at compile time.
constexpr XmlConstant operator""_xml(const char* text, std::size_t size) { return XmlConstant(text, size); }
}  // namespace literals

// Of(hxnotice::kLabelElement): a constant array (the notice vocabulary's) as an
// XmlConstant, its length known at compile time as a literal's is.
template <std::size_t N>
constexpr XmlConstant Of(const char (&text)[N]) {
    return XmlConstant(text, N - 1);
}
}  // namespace hxxml
