#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/text_file.h"

class CConnectionTest;
struct CtToken;
struct CtUnwritable;

// Reader and writer of the net list (.kxn): [DeviceName], [PortNameFile], [GroupName] and
// [Net] sections of comma-separated rows. Made for one read or one write, then asked for its
// error text. A failing row is still added to the test, and each failure is also written to
// the test's error list (while it is open) with the row's line.
class CNetListFile {
public:
    virtual ~CNetListFile() = default;

    void SetPath(const std::string& path) { m_path = path; }
    const std::string& GetPath() const { return m_path; }

    // Opens the file for the Read that follows: false with 2008 when it cannot be opened.
    bool Open();
    // Appends the file's rows to the test's tables and nets (opening it first unless Open
    // did). True when no row failed; false with 2008 when the file cannot be opened.
    bool Read(CConnectionTest& test);
    // As Read over the text of a file.
    bool ReadText(CConnectionTest& test, std::string_view text);
    // Writes the test's tables and its nets in display order, numbered from 1. False with
    // 2008 when the file cannot be written.
    bool Write(const CConnectionTest& test);
    // The lines Write puts in the file, without line ends; bad (when given) gets the first
    // field that would not read back as it stands.
    static std::vector<std::string> FormatLines(const CConnectionTest& test,
                                                CtUnwritable* bad = nullptr);

    std::int32_t GetErrorId() const { return m_errorId; }
    // 2008 with the path, 2044 with the repeated net number, 2064 with the failing row's line;
    // empty for anything else.
    std::string GetErrorMessage() const;

private:
    enum class Section { None, DeviceName, PortNameFile, GroupName, Net };

    // The section a row's first token starts, if any.
    static std::optional<Section> SectionOf(std::string_view token);
    static bool IsSectionHeader(const std::string& text);

    bool ReadFrom(CConnectionTest& test, CTextFile& file);
    void ReadLine(CConnectionTest& test, const std::string& line);
    std::int32_t ReadTableRow(CConnectionTest& test, const std::vector<CtToken>& tokens);
    std::int32_t ReadNetRow(CConnectionTest& test, const std::vector<CtToken>& tokens);

    CTextFile m_file;
    bool m_opened = false;
    std::int32_t m_errorId = 0;
    bool m_tooLarge = false;  // the open failed as the file is larger than the format holds
    std::string m_path;
    std::int32_t m_line = 0;
    std::int32_t m_errorLine = 0;
    std::int32_t m_nextEmptyNumber = -1;
    std::int32_t m_repeatedNumber = 0;
    Section m_section = Section::None;
    bool m_strayRowReported = false;
};
