/*
 * Reads a sectioned text file of names and nets into a connection test, and writes one back. Each
 * line is split into tokens; a section header switches m_section, and the other rows go to
 * ReadTableRow() or ReadNetRow(), small state machines that append an entry or net to the test. A
 * faulty row is reported and reading goes on, so m_errorId and m_errorLine describe the last such
 * row. Open() may be called ahead of Read(), which otherwise opens the file itself. FormatLines()
 * produces the same layout for Write().
 */
#include "conntest/net_list_file.h"

#include <cctype>
#include <climits>

#include "base/busy.h"
#include "base/files.h"
#include "base/string_table.h"
#include "base/strings.h"
#include "base/text.h"
#include "base/text_file.h"
#include "conntest/connection_test.h"
#include "conntest/ct_ids.h"
#include "conntest/ct_text_rows.h"

namespace {

// Generously above any real net list: 100 000 nets of long pin lists make a few MB.
constexpr std::uint64_t kMaxNetListBytes = 64 * 1024 * 1024;

// The value of the text's leading decimal integer with optional sign; 0 when it does not
// start with one; none when the value does not fit in 32 bits.
std::optional<std::int32_t> LeadingInteger(std::string_view text) {
    // Text behind the digits is ignored: "12abc" gives 12 and "abc" gives 0.
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    std::int64_t value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        value = value * 10 + (text[i] - '0');
        // One more than INT_MAX is let through here because "-2147483648" is valid; without the
        // minus sign the check below refuses it. Stopping at once also keeps a long run of digits
        // from overflowing the 64-bit value.
        if (value > std::int64_t{INT_MAX} + 1)
            return std::nullopt;
    }
    if (negative)
        value = -value;
    if (value > INT_MAX)
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

}  // namespace

std::optional<CNetListFile::Section> CNetListFile::SectionOf(std::string_view token) {
    static const std::pair<const char*, Section> kHeaders[] = {
        {"[DeviceName]", Section::DeviceName},
        {"[PortNameFile]", Section::PortNameFile},
        {"[GroupName]", Section::GroupName},
        {"[Net]", Section::Net},
    };
    for (const auto& [header, section] : kHeaders)
        if (EqualsNoCase(token, header))
            return section;
    return std::nullopt;
}

bool CNetListFile::IsSectionHeader(const std::string& text) {
    // Uses the same tokenizer and test as ReadLine(), so the answer is what the reader would
    // decide about that text.
    const std::vector<CtToken> tokens = TokenizeRow(text);
    return !tokens.empty() && tokens.front().IsWord() && SectionOf(tokens.front().text);
}

bool CNetListFile::Open() {
    m_errorId = 0;
    m_file.SetTextMode(true);
    m_opened = m_file.Open(PathFromStored(m_path), kMaxNetListBytes);
    // Both failures share one error id; this flag lets GetErrorMessage() tell them apart.
    m_tooLarge = !m_opened && m_file.GetOpenError() == std::errc::file_too_large;
    if (!m_opened)
        m_errorId = kIdsCannotOpenFile;
    return m_opened;
}

bool CNetListFile::Read(CConnectionTest& test) {
    if (!m_opened && !Open())
        return false;
    // The opened file is used up by this pass, so the next Read() opens it again.
    m_opened = false;
    m_errorId = 0;
    return ReadFrom(test, m_file);
}

bool CNetListFile::ReadText(CConnectionTest& test, std::string_view text) {
    m_errorId = 0;
    // A local file leaves m_file and a pending Open() untouched.
    CTextFile file;
    file.SetTextMode(true);
    file.OpenMemory(text);
    return ReadFrom(test, file);
}

bool CNetListFile::ReadFrom(CConnectionTest& test, CTextFile& file) {
    // Only the reader's own state starts afresh; the rows are added to whatever the test already
    // holds.
    m_line = 0;
    m_nextEmptyNumber = -1;
    m_section = Section::None;
    m_strayRowReported = false;
    std::string line;
    while (file.ReadLine(line)) ReadLine(test, line);
    // Rows before the first section are reported but set no error id, so they alone do not make
    // the result false.
    return m_errorId == 0;
}

void CNetListFile::ReadLine(CConnectionTest& test, const std::string& line) {
    // Counted before blank and comment rows are skipped, so that reported numbers match the lines
    // of the text.
    ReportBusyAt(++m_line);
    const std::vector<CtToken> tokens = TokenizeRow(line);
    if (tokens.empty() || IsCommentRow(tokens))
        return;
    const CtToken& first = tokens.front();
    if (first.IsWord()) {
        if (const auto section = SectionOf(first.text)) {
            m_section = *section;
            return;
        }
    }
    std::int32_t result = 0;
    switch (m_section) {
        case Section::None:
            // One report covers all rows ahead of the first section, however many there are.
            if (!m_strayRowReported)
                test.WriteError(test.FormatNetListError(kIdsNoDataIdentification, m_line, ""));
            m_strayRowReported = true;
            return;
        case Section::Net:
            result = ReadNetRow(test, tokens);
            break;
        default:
            result = ReadTableRow(test, tokens);
            break;
    }
    if (result == 0)
        return;
    // Both members must be set before GetErrorMessage(), which builds its text from them.
    m_errorId = result;
    m_errorLine = m_line;
    test.WriteError(test.ErrorListLine("kxn", m_line, "", GetErrorMessage()));
}

// The states are: 0 before the first field, 1 behind it, 2 behind the comma, 3 in or past the
// second field, 4 past a group's members. "G1, A B C" in the group section gives "G1" and "A B C";
// in the other sections the second field is the first word only and the rest is ignored.
std::int32_t CNetListFile::ReadTableRow(CConnectionTest& test, const std::vector<CtToken>& tokens) {
    const bool group = m_section == Section::GroupName;
    std::string first, second;
    std::int32_t result = 0;
    int state = 0;
    for (const CtToken& token : tokens) {
        if (state == 0) {
            if (token.Is(',')) {
                state = 2;
            } else {
                first = token.text;
                state = 1;
            }
        } else if (state == 1) {
            if (!token.Is(',')) {
                // Two tokens without a comma between them. The break leaves the token loop, and
                // the entry is still added below with its first field alone.
                result = kIdsCannotInterpretLine;
                break;
            }
            state = 2;
        } else if (state == 2) {
            if (token.IsWord()) {
                second = token.text;
                state = 3;
            } else {
                state = group ? 4 : 3;
            }
        } else if (state == 3 && group) {
            if (token.IsWord()) {
                second += ' ' + token.text;
            } else {
                state = 4;
            }
        }
    }
    std::shared_ptr<CCTNameEntry> entry;
    if (m_section == Section::DeviceName) {
        entry = test.GetDeviceNames().Add();
    } else if (m_section == Section::PortNameFile) {
        // ReadLine() handles None and Net itself, so the last branch can only be the group
        // section.
        entry = test.GetPortNameFiles().Add();
    } else {
        entry = test.GetGroupDefinitions().Add();
    }
    entry->SetTexts(first, second);
    entry->SetLine(m_line);
    return result;
}

// Even states up to 4 await a field (number, outputs, inputs), odd ones are inside or behind it,
// and 6 ignores the rest. "1, A B, C D" gives the outputs "A B" and the inputs "C D"; in "1,,C"
// the second comma leads from 2 to 4 and the outputs stay empty.
std::int32_t CNetListFile::ReadNetRow(CConnectionTest& test, const std::vector<CtToken>& tokens) {
    std::string number, outputs, inputs;
    int state = 0;
    for (const CtToken& token : tokens) {
        switch (state) {
            case 0:
                if (token.Is(',')) {
                    state = 2;
                } else {
                    number = token.text;
                    state = 1;
                }
                break;
            case 1:
                if (token.Is(','))
                    state = 2;
                break;
            case 2:
                if (token.Is(',')) {
                    state = 4;
                } else {
                    outputs = token.text;
                    state = 3;
                }
                break;
            case 3:
                if (token.Is(',')) {
                    state = 4;
                } else {
                    // Any token but a comma belongs to the outputs, semicolons included, whereas
                    // the inputs end at the first token that is not a word.
                    outputs += ' ' + token.text;
                }
                break;
            case 4:
                if (token.IsWord()) {
                    inputs = token.text;
                    state = 5;
                } else {
                    state = 6;
                }
                break;
            case 5:
                if (token.IsWord()) {
                    inputs += ' ' + token.text;
                } else {
                    state = 6;
                }
                break;
            default:
                break;
        }
    }
    // A number beyond 32 bits is refused at its line; the row's net is kept as one without a
    // number, so its pin lists stay.
    const std::optional<std::int32_t> read =
        number.empty() ? std::nullopt : LeadingInteger(number);
    // Rows without a usable number count down from -1, so two of them get -1 and -2 and do not
    // repeat each other.
    const std::int32_t value = read ? *read : m_nextEmptyNumber--;
    std::int32_t result = 0;
    if (!number.empty() && !read) {
        result = kIdsCannotInterpretLine;
    } else if (test.GetNets().FindByNumber(value)) {
        result = kIdsRedundantNetNumber;
        m_repeatedNumber = value;
    }
    // Added only after the lookup above, which would otherwise find this very net. A net that
    // repeats a number is added too.
    const auto net = test.GetNets().AddNet(-1, value);
    net->m_line = m_line;
    for (auto [list, text] : {std::pair{&net->m_output, &outputs}, {&net->m_input, &inputs}}) {
        list->SetText(*text);
        list->SetLine(m_line);
    }
    return result;
}

std::string CNetListFile::GetErrorMessage() const {
    switch (m_errorId) {
        case kIdsCannotOpenFile:
            if (m_tooLarge)
                return FileTooLargeMessage(PathFromStored(m_path), kMaxNetListBytes);
            return FormatString(kIdsCannotOpenFile, m_path.c_str());
        case kIdsRedundantNetNumber:
            return FormatString(kIdsRedundantNetNumber, m_repeatedNumber);
        case kIdsCannotInterpretLine:
            return FormatString(kIdsCannotInterpretLine, m_errorLine);
        default:
            return {};
    }
}

std::vector<std::string> CNetListFile::FormatLines(const CConnectionTest& test, CtUnwritable* bad) {
    std::vector<std::string> lines;
    const auto field = [&lines, bad](const std::string& text, CtField kind) -> const std::string& {
        return CheckedField(text, kind, lines, bad);
    };
    // Only group members are several words.
    const auto section = [&](const char* header, const auto& entries, CtField second) {
        // An empty table gets no header either.
        if (entries.empty())
            return;
        lines.emplace_back(header);
        for (const auto& entry : entries) {
            // A first field that names a section would start one.
            if (bad != nullptr && bad->line == 0 && IsSectionHeader(entry->First())) {
                bad->line = static_cast<int>(lines.size()) + 1;
                bad->text = entry->First();
            }
            lines.push_back(field(entry->First(), CtField::kWord) + ", " +
                            field(entry->Second(), second));
        }
    };
    section("[DeviceName]", test.GetDeviceNames().GetEntries(), CtField::kWord);
    section("[PortNameFile]", test.GetPortNameFiles().GetEntries(), CtField::kWord);
    section("[GroupName]", test.GetGroupDefinitions().GetEntries(), CtField::kWords);
    const auto& rows = test.GetTestPatterns().GetRows();
    if (rows.empty())
        return lines;
    lines.emplace_back("[Net]");
    const CNet* previous = nullptr;
    int number = 0;
    for (const auto& row : rows) {
        // Consecutive pattern rows of the same net give one line.
        if (row->m_net.get() == previous)
            continue;
        previous = row->m_net.get();
        // Nets are numbered 1, 2, 3 in the order written, not by their own numbers, and padded to
        // five places: the first line starts with "    1, ".
        lines.push_back(Format("%5d, ", ++number) +
                        field(previous->m_output.GetText(), CtField::kWordsAndSemicolons) + ", " +
                        field(previous->m_input.GetText(), CtField::kWords));
    }
    return lines;
}

bool CNetListFile::Write(const CConnectionTest& test) {
    m_line = 0;
    // Every write failure gets the same id, for which GetErrorMessage() names the path.
    m_errorId = WriteRows(m_path, FormatLines(test)) ? 0 : kIdsCannotOpenFile;
    return m_errorId == 0;
}
