// JSON text pieces for the tools' output and payloads.
#pragma once

#include <string>

namespace hxtools {

// `s` as a JSON string literal, quotes included; bytes from 0x80 up pass
// through unchanged (the texts are UTF-8).
std::string JsonString(const std::string& s);

}  // namespace hxtools
