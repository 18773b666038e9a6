#pragma once

#include <string>
#include <string_view>
#include <vector>

// Pin lists and group members are texts of blank- or tab-separated tokens; a token is
// "reference.pin" (a port) or a group name.

// The tokens of a pin list text.
std::vector<std::string> SplitPinList(std::string_view text);

// The text with every token whose part before its first '.' equals oldName (case ignored)
// written with newName before the dot; other tokens are kept. Tokens are joined by single
// blanks. For group members ',' and ';' are tokens of their own.
std::string ReplaceReferenceInText(std::string_view text, std::string_view oldName,
                                   std::string_view newName, bool groupMembers);

// The parts of a token at its first '.': reference and name. Without a '.' the reference is
// empty and the name is the whole token.
void SplitReference(std::string_view token, std::string& reference, std::string& name);
