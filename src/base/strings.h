#pragma once

#include <cstdarg>
#include <string>
#include <string_view>

// ASCII case rules: keywords of BSDL and of the text formats compare without regard to case.
char ToUpperAscii(char c);
char ToLowerAscii(char c);
std::string ToUpperAscii(std::string_view s);
std::string ToLowerAscii(std::string_view s);
bool EqualsNoCase(std::string_view a, std::string_view b);
// <0, 0, >0 like strcmp, comparing ASCII letters without regard to case.
int CompareNoCase(std::string_view a, std::string_view b);
// Position of needle in haystack without regard to case, or npos.
std::size_t FindNoCase(std::string_view haystack, std::string_view needle, std::size_t from = 0);
bool StartsWithNoCase(std::string_view s, std::string_view prefix);

std::string_view TrimView(std::string_view s, std::string_view blanks = " \t");
std::string Trim(std::string_view s, std::string_view blanks = " \t");

// printf-style formatting for the format texts of the string table ("%s", "%d", "%08X",
// "%lxH"). Numbers written to files go through std::to_chars instead: this follows the
// process locale.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string FormatV(const char* fmt, va_list args);
