// RapidXml keeps names with their length, not NUL-terminated: compare them whole.
#pragma once

#include <cstddef>
#include <cstring>

inline bool XmlNameEquals(const char* stored, std::size_t storedSize, const char* wanted) {
    const std::size_t wantedSize = std::strlen(wanted);
    return storedSize == wantedSize && std::memcmp(stored, wanted, wantedSize) == 0;
}
