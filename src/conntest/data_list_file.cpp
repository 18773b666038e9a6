/*
 * Reads the data list into a test's value rows, and formats the data list and the results file
 * from the test. Read and ReadText both end in ReadFrom, which finds the header and passes each
 * data row's tokens to ReadRow; a bad row is reported and reading goes on. The writers build all
 * lines in memory with FormatLines before WriteRows gets them. GetErrorMessage depends on the
 * error id of the latest call, so it has to be asked before the next one.
 */
#include "conntest/data_list_file.h"

#include <cctype>
#include <climits>
#include <ctime>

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

// Generously above any real data list: 100 000 nets of many value rows make a few MB.
constexpr std::uint64_t kMaxDataListBytes = 64 * 1024 * 1024;

bool IsHexDigit(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// A data row's net number: the digits' value, -1 for a text with another character or a
// value beyond 32 bits.
std::int32_t NetNumberOf(std::string_view text) {
    std::int64_t value = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return -1;
        value = value * 10 + (c - '0');
        // Tested after each digit, so value is at most INT_MAX before the next multiplication and
        // the 64-bit product cannot overflow. An empty text gives 0.
        if (value > INT_MAX)
            return -1;
    }
    return static_cast<std::int32_t>(value);
}

// The time as local time, "%Y/%m/%d %H:%M:%S".
std::string LocalTimeText(std::int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (!localtime_r(&t, &local))
        return {};
    char text[32];
    const std::size_t n = std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &local);
    return std::string(text, n);
}

}  // namespace

std::int32_t CDataListFile::CheckValue(std::string_view text, bool xAllowed) {
    const auto isX = [xAllowed](char c) { return xAllowed && (c == 'X' || c == 'x'); };
    // The suffix alone picks the base: "1AH" is hexadecimal and passes, while "1A" is judged as
    // binary and refused.
    if (!text.empty() && (text.back() == 'H' || text.back() == 'h')) {
        for (char c : text.substr(0, text.size() - 1))
            if (!IsHexDigit(c) && !isX(c))
                return kIdsNotHexadecimal;
        return 0;
    }
    for (char c : text)
        if (c != '0' && c != '1' && !isX(c))
            return kIdsNotBinary;
    return 0;
}

bool CDataListFile::Read(CConnectionTest& test) {
    m_errorId = 0;
    m_line = 0;
    CTextFile file;
    file.SetTextMode(true);
    m_tooLarge = false;
    m_missing = false;
    if (!file.Open(PathFromStored(m_path), kMaxDataListBytes)) {
        m_errorId = kIdsCannotOpenFile;
        // Both causes share one error id; the flags keep them apart for GetErrorMessage and
        // IsMissing.
        m_tooLarge = file.GetOpenError() == std::errc::file_too_large;
        m_missing = file.GetOpenError() == std::errc::no_such_file_or_directory;
        return false;
    }
    return ReadFrom(test, file);
}

bool CDataListFile::ReadText(CConnectionTest& test, std::string_view text) {
    m_errorId = 0;
    m_line = 0;
    CTextFile file;
    file.SetTextMode(true);
    file.OpenMemory(text);
    return ReadFrom(test, file);
}

bool CDataListFile::ReadFrom(CConnectionTest& test, CTextFile& file) {
    std::string line;
    bool header = false;
    while (file.ReadLine(line)) {
        ++m_line;
        if (line.empty() || line.front() == ';')
            continue;
        // The first line that is neither empty nor starts with ';' decides: if it is not the
        // header, nothing more is read.
        header = EqualsNoCase(line, "[NetValue]");
        break;
    }
    if (!header) {
        m_errorId = kIdsNoDataIdentification;
        return false;
    }
    while (file.ReadLine(line)) {
        ReportBusyAt(++m_line);
        const std::vector<CtToken> tokens = TokenizeRow(line);
        if (tokens.empty() || IsCommentRow(tokens))
            continue;
        const std::int32_t result = ReadRow(test, tokens);
        if (result == 0)
            continue;
        // The id and line have to be set before GetErrorMessage, which reads them. It has no text
        // for kIdsNetNumberDifferent, so that one is loaded directly. After several bad rows the
        // last one's id remains.
        m_errorId = result;
        m_errorLine = m_line;
        test.WriteError(test.ErrorListLine(
            "kxv", m_line, "",
            result == kIdsNetNumberDifferent ? LoadString(result) : GetErrorMessage()));
    }
    return m_errorId == 0;
}

std::int32_t CDataListFile::ReadRow(CConnectionTest& test, const std::vector<CtToken>& tokens) {
    std::string number, output, expected;
    bool failed = false;
    int state = 0;
    // The state is what comes next: 0 number, 1 its comma, 2 output, 3 its comma, 4 expected
    // value, 5 its end, 6 nothing more. In "12, 10, 1X ; note" the three values land in states 0,
    // 2 and 4, ';' leads from 5 to 6, and the rest is ignored. A row that stops early, like "12,
    // 10", leaves the expected value empty and is no failure.
    for (const CtToken& token : tokens) {
        switch (state) {
            case 0:
            case 2:
                if (token.Is(',')) {
                    // A comma in place of the field leaves it empty and skips the state that waits
                    // for its comma.
                    state += 2;
                } else {
                    (state == 0 ? number : output) = token.text;
                    ++state;
                }
                break;
            case 1:
            case 3:
                if (token.Is(',')) {
                    ++state;
                } else {
                    // The state stays, so the next comma still leads on to the following field.
                    failed = true;
                }
                break;
            case 4:
                if (token.IsWord()) {
                    expected = token.text;
                    state = 5;
                } else {
                    state = 6;
                }
                break;
            case 5:
                if (token.IsWord()) {
                    failed = true;
                } else {
                    state = 6;
                }
                break;
            default:
                break;
        }
    }
    const std::int32_t net = NetNumberOf(number);
    const auto row = test.GetDataPatterns().Add(-1);
    row->m_netNumber = net;
    row->m_line = m_line;
    // The tuples hold pointers, so the copies made by auto still write into the row.
    for (auto [value, text, xAllowed] : {std::tuple{&row->m_output, &output, false},
                                         std::tuple{&row->m_expected, &expected, true}}) {
        value->SetText(*text);
        value->SetLine(m_line);
        if (text->empty())
            continue;
        // A bad value is marked on the value itself and does not fail the row.
        if (const std::int32_t id = CheckValue(*text, xAllowed))
            value->SetError(id);
    }
    // Covers 0 for an empty number and -1 for a bad one, and takes precedence over a failed
    // layout.
    if (net <= 0)
        return kIdsNetNumberDifferent;
    return failed ? kIdsCannotInterpretLine : 0;
}

std::string CDataListFile::GetErrorMessage() const {
    switch (m_errorId) {
        case kIdsCannotOpenFile:
            if (m_tooLarge)
                return FileTooLargeMessage(PathFromStored(m_path), kMaxDataListBytes);
            return FormatString(kIdsCannotOpenFile, m_path.c_str());
        case kIdsCannotInterpretLine:
            return FormatString(kIdsCannotInterpretLine, m_errorLine);
        default:
            return {};
    }
}

std::vector<std::string> CDataListFile::FormatLines(const CConnectionTest& test,
                                                    CtUnwritable* bad) {
    std::vector<std::string> lines{"[NetValue]"};
    const auto row = [&lines, bad](int number, const CCTDataPattern& values) {
        const auto value = [&](const CCTDataValue& v) -> const std::string& {
            // Runs before push_back, so the line number noted in bad is this row's own.
            return CheckedField(v.GetText(), CtField::kWord, lines, bad);
        };
        lines.push_back(Format("%4d, ", number) + value(values.m_output) + ", " +
                        value(values.m_expected));
    };
    const CNet* previous = nullptr;
    int number = 0;
    for (const auto& shown : test.GetTestPatterns().GetRows()) {
        // Rows of nets A, A, B get 1, 1, 2. This relies on a net's rows standing together.
        if (shown->m_net.get() != previous)
            ++number;
        previous = shown->m_net.get();
        row(number, *shown->m_dataPattern);
    }
    for (const auto& values : test.GetDataPatterns().GetRows())
        if (values->m_netNumber <= 0 && !test.GetNets().FindByNumber(values->m_netNumber))
            row(0, *values);
    return lines;
}

bool CDataListFile::Write(const CConnectionTest& test) {
    m_line = 0;
    m_errorId = WriteRows(m_path, FormatLines(test)) ? 0 : kIdsCannotOpenFile;
    return m_errorId == 0;
}

std::vector<std::string> CResultListFile::FormatLines(const CConnectionTest& test,
                                                      CtUnwritable* bad) {
    // Only a file that is there is named: a test never saved has none.
    const auto named = [](const std::string& path) -> std::string {
        return IsRegularFile(PathFromStored(path)) ? path : "(none)";
    };
    std::vector<std::string> lines{
        ";",
        "; Test Pattern : " + test.GetName(),
        "; Net List     : " + named(test.GetNetListPath()),
        "; Data List    : " + named(test.GetDataListPath()),
        "; Date         : " + LocalTimeText(test.GetResultsTime()),
        ";",
        "",
    };
    const auto field = [&lines, bad](const std::string& text, CtField kind) -> const std::string& {
        return CheckedField(text, kind, lines, bad);
    };
    const CNet* previous = nullptr;
    int number = 0;
    for (const auto& row : test.GetTestPatterns().GetRows()) {
        std::string line;
        if (row->m_net.get() != previous) {
            previous = row->m_net.get();
            line = Format("%5d, ", ++number) +
                   field(previous->m_output.GetText(), CtField::kWordsAndSemicolons) + ", " +
                   field(previous->m_input.GetText(), CtField::kWords) + ", ";
        } else {
            // Three empty fields stand for the number and the two pin lists, which keeps the
            // values in their columns.
            line = ", , , ";
        }
        const CCTDataPattern& values = *row->m_dataPattern;
        line += field(values.m_output.GetText(), CtField::kWord) + ", " +
                field(values.m_expected.GetText(), CtField::kWord) + ", " +
                values.m_input.GetText() + ", " + values.m_result;
        lines.push_back(std::move(line));
    }
    return lines;
}

bool CResultListFile::Write(const CConnectionTest& test, const std::string& path) {
    m_path = path;
    // CheckedField notes a field only while the line is 0, so a failure from an earlier call has
    // to be cleared.
    m_unwritable = {};
    const std::vector<std::string> lines = FormatLines(test, &m_unwritable);
    // Tested before WriteRows, so a refused field leaves a file already at path as it was.
    if (m_unwritable.line != 0) {
        m_errorId = kIdsUnwritableField;
        return false;
    }
    m_errorId = WriteRows(path, lines, &m_writeError) ? 0 : kIdsCannotOpenFile;
    return m_errorId == 0;
}

std::string CResultListFile::GetErrorMessage() const {
    switch (m_errorId) {
        case kIdsCannotOpenFile:
            return CannotWriteMessage(m_path, m_writeError);
        case kIdsUnwritableField:
            return FormatString(kIdsUnwritableField, m_path.c_str(), m_unwritable.line,
                                m_unwritable.text.c_str());
        default:
            return {};
    }
}
