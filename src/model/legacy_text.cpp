/*
 * Chooses the UTF-8 converter by code page, testing for null before the first character is read.
 */
#include "model/legacy_text.h"

#include "base/archive.h"
#include "base/text.h"

std::string ConvertOldFileString(int codePage, const char* text) {
    if (!text || !*text) return {};
    switch (codePage) {
        case kCodePage932:
            return Cp932ToUtf8(text);
        case kCodePageAnsi:
            return AnsiToUtf8(text);
        default:
            return {};
    }
}
