/*
 * Builds a quoted JSON string in one pass over the bytes, escaping quotes, backslashes and control
 * characters.
 */
#include "JsonText.h"

namespace hxtools {

std::string JsonString(const std::string& s) {
    std::string out = "\"";
    // Unsigned, since a negative char from 0x80 up would pass the test for control characters
    // below.
    for (unsigned char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            default:
                if (c < 0x20) {
                    static const char* hex = "0123456789abcdef";
                    out += "\\u00";
                    out += hex[c >> 4];
                    out += hex[c & 15];
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

}  // namespace hxtools
