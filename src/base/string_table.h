#pragma once

#include <string>

// The program's string table: English and Japanese texts keyed by their numeric ids,
// compiled in from resources/strings/{en,ja}/*.txt.
enum class Language { English, Japanese };

// The name of the file whose presence beside the program chooses Japanese.
inline constexpr const char* kJapaneseResourceFile = "tarvis-ja.res";

// Chooses the language once from the program folder (Japanese when the resource file lies
// beside the program); later calls keep the first choice. Returns the language in use.
Language ChooseLanguage();
void SetLanguage(Language language);
Language CurrentLanguage();

// The text of an id in the current language; the English text when no Japanese one exists;
// empty when the id is unknown.
const std::string& LoadString(int id);
bool HasString(int id);
// LoadString(id) used as a printf format.
std::string FormatString(int id, ...);
