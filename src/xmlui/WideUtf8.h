// Wide text (UTF-16 where wchar_t has 16 bits, UTF-32 elsewhere) to UTF-8, as
// WideCharToMultiByte(CP_UTF8) does it: invalid units become U+FFFD. Plain C++, so
// the notice timestamp needs no OS call.
#pragma once

#include <string>

std::string WideToUtf8(const wchar_t* text);
