/*
 * Renders bytes as rows of offset, hex and characters, collecting each row in two side streams
 * that are emptied once it is written out.
 */
#include "log/HexDump.h"

#include <cctype>
#include <iomanip>
#include <sstream>

std::string HexDump(const void* data, std::size_t length) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::ostringstream result;
    std::ostringstream hex;
    std::ostringstream chars;
    result << std::hex << std::setfill('0');
    hex << std::hex << std::setfill('0');

    // The extra pass at i == length flushes a partial row: of 20 bytes, the last four go out at
    // offset 00000010. With 16 bytes, hex is already empty then and no second row follows.
    for (std::size_t i = 0; i <= length; ++i) {
        if (i < length) {
            const unsigned char b = bytes[i];
            hex << std::setw(2) << static_cast<unsigned>(b) << ' ';
            if (i % 16 == 7) hex << "- ";
            chars << (std::isprint(b) ? static_cast<char>(b) : '.');
        }
        const bool complete = (i % 16 == 15) || (i == length && !hex.str().empty());
        if (!complete) continue;
        const std::string hexPart = hex.str();
        result << std::setw(8) << (i & ~static_cast<std::size_t>(0xF)) << "  " << hexPart;
        // A full row takes 16 * 3 + 2 = 50 characters; four bytes take 12 and get 38 spaces.
        if (hexPart.size() < 50) result << std::string(50 - hexPart.size(), ' ');
        result << " |" << chars.str() << "|\n";
        hex.str(std::string());
        chars.str(std::string());
    }
    result << std::setw(8) << length << '\n';
    return result.str();
}
