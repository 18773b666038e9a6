#include "model/natural_compare.h"

#include "model/port.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The next run of a name from pos: all digits or all other characters.
std::string_view NextRun(std::string_view name, std::size_t& pos) {
    const std::size_t start = pos;
    const bool digits = IsDigit(name[pos]);
    while (pos < name.size() && IsDigit(name[pos]) == digits) ++pos;
    return name.substr(start, pos - start);
}

int Sign(int v) { return (v > 0) - (v < 0); }

// Two digit runs by value: leading zeros dropped, then the longer is larger, then by text.
int CompareDigitRuns(std::string_view a, std::string_view b) {
    const auto strip = [](std::string_view s) {
        const std::size_t first = s.find_first_not_of('0');
        return first == std::string_view::npos ? std::string_view() : s.substr(first);
    };
    const std::string_view va = strip(a);
    const std::string_view vb = strip(b);
    if (va.size() != vb.size()) return va.size() < vb.size() ? -1 : 1;
    return Sign(va.compare(vb));
}

}  // namespace

namespace NaturalCompare {

int Compare3(std::string_view a, std::string_view b) {
    std::size_t pa = 0;
    std::size_t pb = 0;
    while (pa < a.size() && pb < b.size()) {
        const std::string_view ra = NextRun(a, pa);
        const std::string_view rb = NextRun(b, pb);
        if (ra == rb) continue;
        const int byValue = IsDigit(ra[0]) && IsDigit(rb[0]) ? CompareDigitRuns(ra, rb)
                                                             : Sign(ra.compare(rb));
        if (byValue != 0) return byValue;
    }
    if (pa < a.size()) return 1;
    if (pb < b.size()) return -1;
    // Equal run by run in value: the exact text decides ("P01" before "P1").
    return Sign(a.compare(b));
}

bool Compare(std::string_view a, std::string_view b) { return Compare3(a, b) < 0; }

void Split(std::string_view name, std::vector<std::string>& runs) {
    runs.clear();
    std::size_t pos = 0;
    while (pos < name.size()) runs.emplace_back(NextRun(name, pos));
}

}  // namespace NaturalCompare

bool NaturalLess(const std::shared_ptr<CPort>& a, const std::shared_ptr<CPort>& b) {
    return NaturalCompare::Compare(a->GetPortName(), b->GetPortName());
}
