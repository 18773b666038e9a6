#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "conntest/ct_text_rows.h"

class CConnectionTest;
class CTextFile;
struct CtToken;

// Reader and writer of the data list (.kxv): a "[NetValue]" header, then one row per value
// row: net number, output value, expected value. A failing row is still added, with what was
// read, and each failure is written to the test's error list (while it is open) with the row's
// line.
class CDataListFile {
public:
    virtual ~CDataListFile() = default;

    void SetPath(const std::string& path) { m_path = path; }
    const std::string& GetPath() const { return m_path; }

    // Appends one value row to the test for every data row. True when no row failed; false
    // with 2008 when the file cannot be read, 2045 without the header.
    bool Read(CConnectionTest& test);
    bool ReadText(CConnectionTest& test, std::string_view text);
    // Writes the display rows' values, nets numbered from 1 in display order, then the value
    // rows whose net number is not a net's (0), so that they read back with their error.
    // False with 2008 when the file cannot be written.
    bool Write(const CConnectionTest& test);
    // The lines Write writes; bad (when given) gets the first field that would not read back
    // as it stands.
    static std::vector<std::string> FormatLines(const CConnectionTest& test,
                                                CtUnwritable* bad = nullptr);

    // 0 for a valid value text, 2053 for a hexadecimal text (ending in 'H' or 'h') with another
    // character than a digit (or 'X' where allowed), 2054 for a binary one.
    static std::int32_t CheckValue(std::string_view text, bool xAllowed);

    std::int32_t GetErrorId() const { return m_errorId; }
    // The last Read failed with 2008 as there is no file at the path.
    bool IsMissing() const { return m_missing; }
    // The current line of the reader.
    std::int32_t GetLine() const { return m_line; }
    // 2008 with the path, 2064 with the failing row's line; empty for anything else.
    std::string GetErrorMessage() const;

private:
    bool ReadFrom(CConnectionTest& test, CTextFile& file);
    std::int32_t ReadRow(CConnectionTest& test, const std::vector<CtToken>& tokens);

    std::int32_t m_errorId = 0;
    bool m_tooLarge = false;  // the open failed as the file is larger than the format holds
    bool m_missing = false;   // the open failed as there is no such file
    std::string m_path;
    std::int32_t m_line = 0;
    std::int32_t m_errorLine = 0;
};

// Writer of the results file (CSV text): a commented header naming the test, its files and the
// time of its last run, then one line per display row.
class CResultListFile {
public:
    virtual ~CResultListFile() = default;

    // False with 2008 when the file cannot be written, and with 2362, writing nothing, when a
    // pin list or value would not read back as its field (a ',' in it).
    bool Write(const CConnectionTest& test, const std::string& path);
    // The lines Write writes; bad (when given) gets the first field that would not read back
    // as it stands.
    static std::vector<std::string> FormatLines(const CConnectionTest& test,
                                                CtUnwritable* bad = nullptr);
    std::int32_t GetErrorId() const { return m_errorId; }
    // The path with why it could not be written, 2362 with the path, line and field; empty
    // otherwise.
    std::string GetErrorMessage() const;

private:
    std::int32_t m_errorId = 0;
    std::error_code m_writeError;
    std::string m_path;
    CtUnwritable m_unwritable;
};
