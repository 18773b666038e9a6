#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CPort;

// Natural order of names: runs of decimal digits compare by value, other runs as exact
// (case-sensitive) text, so "TDI2" sorts before "TDI10" and "A1" before "A1B". A strict weak
// order: runs of any length compare without overflow, and names equal in value but not in
// text ("P01", "P1") are ordered by their text, so no two different names are equivalent.
namespace NaturalCompare {

// True when a sorts before b.
bool Compare(std::string_view a, std::string_view b);
// <0, 0, >0; 0 only for equal names.
int Compare3(std::string_view a, std::string_view b);
// The maximal runs of digits and of other characters, in order.
void Split(std::string_view name, std::vector<std::string>& runs);

}  // namespace NaturalCompare

// Natural order of the two ports' shown names.
bool NaturalLess(const std::shared_ptr<CPort>& a, const std::shared_ptr<CPort>& b);
