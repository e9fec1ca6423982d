/*
 * Takes the text one unit at a time, settles each unit or surrogate pair into a single code point,
 * then appends that as one to four bytes, so the encoder never meets a surrogate or a value past
 * U+10FFFF.
 */
#include "xmlui/WideUtf8.h"

#include <cstdint>

namespace {

constexpr std::uint32_t kReplacement = 0xFFFD;

void AppendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool IsHighSurrogate(std::uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(std::uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

std::string WideToUtf8(const wchar_t* text) {
    std::string out;
    if (text == nullptr) {
        return out;
    }
    for (const wchar_t* p = text; *p != L'\0'; ++p) {
        std::uint32_t unit = static_cast<std::uint32_t>(*p);
        if (sizeof(wchar_t) == 2) {
            unit &= 0xFFFF;
            // Looking ahead stays inside the text: the current unit is not zero, so at worst p[1]
            // is the terminator, which is no low surrogate.
            if (IsHighSurrogate(unit) && IsLowSurrogate(static_cast<std::uint32_t>(p[1]) & 0xFFFF)) {
                const std::uint32_t low = static_cast<std::uint32_t>(p[1]) & 0xFFFF;
                // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step past
                // the low half keeps it from being read again as a lone surrogate.
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                ++p;
            }
        }
        if (IsHighSurrogate(unit) || IsLowSurrogate(unit) || unit > 0x10FFFF) {
            unit = kReplacement;
        }
        AppendUtf8(out, unit);
    }
    return out;
}
