/*
 * Looks texts up by id in one of two sorted tables, picked by a process-wide atomic language that
 * any thread may read or change; Japanese lookups fall back to English.
 */
#include "base/string_table.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <mutex>
#include <span>

#include "base/files.h"
#include "base/string_data.h"
#include "base/strings.h"

namespace {

std::atomic<Language> g_language{Language::English};
std::once_flag g_chosen;

const StringEntry* Find(std::span<const StringEntry> table, int id) {
    auto it = std::lower_bound(table.begin(), table.end(), id,
                               [](const StringEntry& e, int key) { return e.id < key; });
    return (it != table.end() && it->id == id) ? &*it : nullptr;
}

}  // namespace

Language ChooseLanguage() {
    // Later calls skip the file test, so a language set by SetLanguage after the first choice
    // stays in force.
    std::call_once(g_chosen, [] {
        if (IsRegularFile(ProgramFolder() / kJapaneseResourceFile))
            g_language = Language::Japanese;
    });
    return g_language;
}

void SetLanguage(Language language) { g_language = language; }
Language CurrentLanguage() { return g_language; }

const std::string& LoadString(int id) {
    static const std::string empty;
    if (g_language == Language::Japanese)
        if (const StringEntry* e = Find(JapaneseStrings(), id)) return e->text;
    if (const StringEntry* e = Find(EnglishStrings(), id)) return e->text;
    return empty;
}

bool HasString(int id) { return Find(EnglishStrings(), id) != nullptr; }

std::string FormatString(int id, ...) {
    va_list args;
    va_start(args, id);
    // The stored text is the format itself, so the arguments must match its conversions in both
    // languages.
    std::string s = FormatV(LoadString(id).c_str(), args);
    va_end(args);
    return s;
}
