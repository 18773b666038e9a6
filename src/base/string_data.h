#pragma once

#include <span>
#include <string>

struct StringEntry {
    int id;
    std::string text;
};

// Generated from resources/strings at build time; sorted by id.
std::span<const StringEntry> EnglishStrings();
std::span<const StringEntry> JapaneseStrings();
