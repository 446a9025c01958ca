#pragma once
// Code-page conversion for the double-byte game text (code page 936 in this
// build; 932 where the data says S-JIS).
#include <string>
#include <string_view>

namespace plat {

enum class CodePage { Utf8, Cp932, Cp936, Utf16LE };

// Converts bytes between code pages. Characters that cannot be converted are
// dropped; returns false when any were.
bool ConvertText(std::string_view input, CodePage from, CodePage to, std::string& output);

// True when the bytes form valid UTF-8.
bool IsValidUtf8(std::string_view text);

// Text for showing through the platform: UTF-8 kept, anything else read as
// code page 936.
std::string DisplayText(std::string_view text);

}  // namespace plat
