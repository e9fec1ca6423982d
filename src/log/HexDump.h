#pragma once

#include <cstddef>
#include <string>

// Offset, 16 hex bytes (a "- " after the eighth) padded to 50 columns, the
// printable characters between bars; then the total length on a line of its own.
std::string HexDump(const void* data, std::size_t length);
