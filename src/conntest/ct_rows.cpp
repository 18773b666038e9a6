// The display rows of a connection test and the text form of its values.
#include <cctype>
#include <unordered_map>
#include <vector>

#include "base/busy.h"
#include "base/strings.h"
#include "conntest/connection_test.h"
#include "conntest/ct_ids.h"

namespace {

// Hexadecimal digits of n bits.
std::int32_t DigitsOf(std::int32_t n) {
    // Rounds up, so 9 bits take (9 + 3) / 4 = 3 digits.
    return n <= 0 ? 0 : (n + 3) / 4;
}

// Bits beyond the 64 a value holds read as 0.
std::uint64_t BitsAt(std::uint64_t word, std::int32_t shift, std::uint64_t mask) {
    // A shift by 64 or more is undefined in C++, so it is tested first. FormatValueText asks for
    // such bits when a list has over 64 pins: bit 69 for one of 70.
    return shift >= 64 ? 0 : (word >> shift) & mask;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

// Pairs the nets with their value rows and appends one display row per pair. It sets the pin
// counts that ParseValueText reads, so it has to run before ApplyDataValues.
bool CConnectionTest::BuildRows() {
    // The value rows of each number in row order, rows appended below included.
    std::unordered_map<std::int32_t, std::vector<std::shared_ptr<CCTDataPattern>>> rowsOf;
    for (const auto& values : m_dataPatterns.GetRows())
        rowsOf[values->m_netNumber].push_back(values);
    std::int32_t ordinal = 0;
    for (const auto& net : m_nets.GetNets()) {
        ReportBusyAt(ordinal++);
        if (net->GetNumber() < 0)
            WriteError(FormatNetListError(kIdsNoNetNumber, net->m_line, ""));
        const bool repeated = net->RepeatsNumber();
        // A net whose number is its own again keeps the rows it had while it repeated one.
        if (!repeated) {
            for (auto& values : net->m_ownRows) {
                // The map takes its copy first, because the move below leaves this pointer empty.
                rowsOf[values->m_netNumber].push_back(values);
                m_dataPatterns.InsertAt(m_dataPatterns.GetCount(), std::move(values));
            }
            net->m_ownRows.clear();
        }
        bool first = true;
        const auto addRow = [&](const std::shared_ptr<CCTDataPattern>& values) {
            values->m_output.m_pinCount = net->m_output.m_pinCount;
            values->m_expected.m_pinCount = net->m_input.m_pinCount;
            values->m_input.m_pinCount = net->m_input.m_pinCount;
            const auto row = m_testPatterns.Add();
            row->m_netOrdinal = ordinal;
            row->m_firstOfNet = first;
            row->m_net = net;
            row->m_dataPattern = values;
            first = false;
        };
        if (repeated) {
            // The value rows of a repeating net stay in the net, out of m_dataPatterns, so they do
            // not mix with those of the first net of that number. ApplyDataValues visits them in a
            // loop of its own.
            if (net->m_ownRows.empty()) {
                net->m_ownRows.push_back(std::make_shared<CCTDataPattern>());
                net->m_ownRows.back()->m_netNumber = net->GetNumber();
            }
            for (const auto& values : net->m_ownRows) addRow(values);
            continue;
        }
        auto& rows = rowsOf[net->GetNumber()];
        for (const auto& values : rows) addRow(values);
        // Still true when the number had no value rows: the net then gets an empty one, so that it
        // has a display row.
        if (first) {
            const auto values = m_dataPatterns.Add(-1);
            values->m_netNumber = net->GetNumber();
            rows.push_back(values);
            addRow(values);
        }
    }
    return true;
}

bool CConnectionTest::ApplyDataValues() {
    for (const auto& values : m_dataPatterns.GetRows()) {
        if (values->m_netNumber == 0)
            WriteError(FormatNetListError(kIdsNoNetNumber, values->m_line, ""));
        ParseDataValue(values->m_output);
        ParseDataValue(values->m_expected);
    }
    for (const auto& net : m_nets.GetNets()) {
        for (const auto& values : net->m_ownRows) {
            ParseDataValue(values->m_output);
            ParseDataValue(values->m_expected);
        }
    }
    // A verdict stands only while its row could run again as it is.
    for (int i = 0; i < m_testPatterns.GetCount(); ++i)
        if (!CanRunPattern(i))
            ClearVerdict(i);
    return true;
}

void CConnectionTest::ParseDataValue(CCTDataValue& value) {
    // An error of an earlier parse (a pin list then in error) goes when the value is valid now.
    value.ClearError();
    std::int32_t id = 0;
    if (value.GetText().empty()) {
        id = value.m_kind == kValueOutput ? kIdsNoOutputValue : kIdsNoExpectedValue;
    } else {
        id = ParseValueText(value);
    }
    if (id == 0) {
        // A valid text still needs pins to apply to; with a count of 0 the value is marked but no
        // message is written.
        if (value.m_pinCount == 0)
            value.SetError(kIdsNoPinCount);
        return;
    }
    value.SetError(id);
    if (value.GetLine() != 0)
        WriteError(FormatDataListError(id, value.GetLine(), value.GetText()));
}

// Reads from left to right, shifting value and don't-care mask together, so the last character
// ends in bit 0. An expected value 1X0 gives value 4 and mask 2; 3XH gives value 0x30 and mask
// 0x0F. In an output value X is an error. Returns 0 or the error's id; after an error, value and
// mask hold what was read so far.
std::int32_t CConnectionTest::ParseValueText(CCTDataValue& value) {
    const std::string text = ToUpperAscii(value.GetText());
    const bool expected = value.m_kind == kValueExpected;
    value.m_fullMask = OnesMask(value.m_pinCount);
    value.m_value = 0;
    value.m_dontCareMask = 0;
    // The closing H alone selects hexadecimal: 10H is 16, while 10 is binary and gives 2.
    if (!text.empty() && text.back() == 'H') {
        value.m_format = kValueHex;
        value.m_partialDontCare = false;
        for (std::size_t i = 0; i + 1 < text.size(); ++i) {
            value.m_value <<= 4;
            value.m_dontCareMask <<= 4;
            const int digit = HexDigit(text[i]);
            if (digit >= 0) {
                value.m_value |= static_cast<std::uint64_t>(digit);
            } else if (text[i] == 'X' && expected) {
                value.m_dontCareMask |= 0xF;
            } else {
                return kIdsNotHexadecimal;
            }
        }
        return 0;
    }
    value.m_format = kValueBinary;
    for (char c : text) {
        value.m_value <<= 1;
        value.m_dontCareMask <<= 1;
        if (c == '1') {
            value.m_value |= 1;
        } else if (c == 'X' && expected) {
            value.m_dontCareMask |= 1;
        } else if (c != '0') {
            return kIdsNotBinary;
        }
    }
    value.m_partialDontCare = false;
    if (value.m_dontCareMask != 0) {
        for (std::int32_t digit = 0; digit < DigitsOf(value.m_pinCount); ++digit)
            if (BitsAt(value.m_dontCareMask, 4 * digit, 0xF) != 0xF)
                value.m_partialDontCare = true;
    }
    return 0;
}

// Writes the text from value and mask, highest pin first. In hexadecimal one don't-care bit turns
// its whole digit into X: value 4 with mask 2 on 3 pins gives 1X0 in binary but XH in hexadecimal.
// A format not yet parsed is written as binary.
void CConnectionTest::FormatValueText(CCTDataValue& value) {
    std::string text;
    if (value.m_format == kValueHex) {
        for (std::int32_t digit = DigitsOf(value.m_pinCount) - 1; digit >= 0; --digit) {
            if (BitsAt(value.m_dontCareMask, 4 * digit, 0xF) != 0) {
                text.push_back('X');
            } else {
                text.push_back("0123456789ABCDEF"[BitsAt(value.m_value, 4 * digit, 0xF)]);
            }
        }
        text.push_back('H');
    } else {
        for (std::int32_t bit = value.m_pinCount - 1; bit >= 0; --bit) {
            if (BitsAt(value.m_dontCareMask, bit, 1)) {
                text.push_back('X');
            } else {
                text.push_back(BitsAt(value.m_value, bit, 1) ? '1' : '0');
            }
        }
    }
    value.SetText(text);
}
