#pragma once

#include <string>

// The UTF-8 form of a zero-terminated 8-bit text in the given code page (932 for the strings
// of files written before Unicode; 0 for the "ANSI code page"). An empty text, a null text or
// an unknown code page gives "".
std::string ConvertOldFileString(int codePage, const char* text);
