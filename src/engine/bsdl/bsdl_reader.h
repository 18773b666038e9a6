#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/files.h"
#include "base/string_token_table.h"
#include "base/text_file.h"
#include "engine/bsdl/bsdl.h"
#include "engine/bsdl/bsdl_reader_text.h"
#include "engine/bsdl/no_case_index.h"

// Error ids of the reader (string-table ids).
enum BsdlReadError : int {
    kBsdlOk = 0,
    kBsdlCantOpen = 2008,
    kBsdlTooLarge = kIdsFileTooLarge,  // larger than a BSDL file can sensibly be
    kBsdlEmptyFile = 2009,
    kBsdlSyntax = 2010,  // with the line number
    kBsdlNoMemory = 2011,
    kBsdlNoEnd = 2012,
    kBsdlNoPort = 2013,
    kBsdlNoPinMap = 2014,
    kBsdlNoTapScanClock = 2015,
    kBsdlNoTapScanMode = 2016,
    kBsdlNoTapScanOut = 2017,
    kBsdlNoTapScanIn = 2018,
    kBsdlNoInstructionLength = 2019,
    kBsdlNoExtest = 2020,
    kBsdlNoSample = 2021,
    kBsdlNoBypass = 2022,
    kBsdlNoBoundaryLength = 2023,
    kBsdlNoEntity = 2900,
    kBsdlInstructionTooLong = 2901,         // with the line and the length as written
    kBsdlBoundaryLengthNotPositive = 2902,  // with the line and the length as written
    kBsdlBoundaryLengthTooLong = 2903,      // with the line, the length as written, the limit
    kBsdlBoundaryLengthOverCells = 2904,    // with the line, the length, the cells listed
    kBsdlCellOutsideRegister = 2905,        // with the line, the cell and the length
    kBsdlNotANumber = 2906,                 // with the line and the text as written
};

// Reads one BSDL file into one compiled description per package (pin-map constant). The
// reader is line-oriented and keyword-driven: a statement is recognised by its first token,
// statements the reader does not use are skipped to their ";", lines that start with no
// statement keyword are ignored. One object reads one file.
class CBSDLFile {
public:
    CBSDLFile();
    virtual ~CBSDLFile() = default;
    CBSDLFile(const CBSDLFile&) = delete;
    CBSDLFile& operator=(const CBSDLFile&) = delete;

    // Reads the file and appends one description per package to result. On failure the
    // error id (and for 2010 the line) says why, and result is unchanged.
    bool Read(const std::filesystem::path& path, CBSDLTable& result);
    // The same over text in memory; fileName stands for the file's name (no folder).
    bool ReadText(std::string_view text, std::string_view fileName, CBSDLTable& result);

    int GetErrorId() const { return m_errorId; }
    // The line of a 2010 error: the last line read, counting joined continuation lines.
    int GetErrorLine() const { return m_errorLine; }
    // The user's message for the error id; empty for none or an unknown id.
    std::string GetErrorMessage() const;
    const std::filesystem::path& GetPath() const { return m_path; }

    // Name of the compiled file of one package: the BSDL file name without its extension,
    // "_" and the package name when the file has several packages and the base does not
    // already hold it, "_" and the IDCODE's version field, ".cbs".
    static std::string MakeCbsFileName(std::string_view bsdlFileName, std::string_view packageName,
                                       std::size_t packageCount, std::uint32_t idcode);

private:
    // Reading.
    bool ReadGuarded(CBSDLTable& result);  // ReadAll, with running out of memory as 2011
    bool ReadAll(CBSDLTable& result);
    int ReadStatementLine();
    int ReadNextLine();
    bool ReadPreparedLine();
    int Fail(int id);
    // Fail with the text the message quotes (cut to a readable length).
    int FailQuoting(int id, std::string_view text);
    // A number of the current line; a text that is no VHDL integer is refused as such.
    int ReadNumber(std::string_view text, std::int32_t& value);
    // Fail at the line where the piece of the last attribute string that holds token stood.
    int FailInText(int id, std::string_view token);
    // A number of the last attribute string read, refused at the line its piece stood on.
    int ReadTextNumber(std::string_view text, std::int32_t& value);

    // Token cursor over the current line; at its end the next line is read.
    int Next(CStringToken& token);
    int Expect(std::string_view keyword);
    int ExpectPunct(char c);
    bool AtLineEnd() const { return m_index >= m_line.Count(); }

    // Statements.
    int Dispatch(bool& restOfLineIgnored);
    int DispatchAttribute();
    int SkipStatement();
    // "attribute <name> of <target> :", the target's text copied out when asked for.
    int ReadAttributeTarget(std::string_view name, std::string* target);
    int ReadAttributeHead(std::string_view name);
    int ReadAttributeString(std::string_view name, std::string& text, bool lineBreaks);
    // The value token of an integer-valued attribute, as written.
    int ReadAttributeValue(std::string_view name, std::string& value);
    int ParseEntity();
    int ParseGeneric();
    int ParsePort();
    int AddPorts(const std::vector<std::string>& names, std::int32_t direction, bool ascending,
                 std::int32_t first, std::int32_t second);
    int CheckRequired() const;

    // Attributes and derived tables.
    int ParsePinMapConstant();
    int AddPinInfo(CPinInfoTable& map, std::string_view portName,
                   const std::vector<std::string_view>& pins);
    int ParseTapScan(std::string_view name, bool clockForm);
    int ParseInstructionLength();
    int ParseInstructionOpcode();
    int AddInstruction(std::string_view name, const std::vector<std::string_view>& opcodes);
    int ParseInstructionCapture();
    int ParseInstructionPrivate();
    int ParseIdcodeRegister();
    int ParseUsercodeRegister();
    int ParseRegisterAccess();
    int ParseBoundaryLength();
    int ParseBoundaryRegister();
    int ParseCompliancePatterns();
    int ParseDesignWarning();
    int CheckCellNumbers();
    int BuildDerivedTables(CBSDLTable& result);
    void BuildPortCellmaps();
    static void AssignCell(CPortCellmap& map, const CCell& cell);
    void AssignPinNames(const CPinInfoTable& pinMap);
    int FindPortIndex(std::string_view baseName);

    // The working tables of one read. They are kept per thread from one read to the next (up
    // to kKeptScratchBytes of register text), so a large file's tables are neither handed
    // back to the system nor faulted in again by the next read.
    struct Scratch {
        std::string registerText;
        NoCaseIndex<int> portIndex;  // first port of each base name; views into m_ports
        NoCaseIndex<std::pair<int, int>> cellChains;  // first and last cell of each port
        std::vector<int> nextCell;                    // the port's next cell, -1 after its last
        NoCaseIndex<const CPinInfo*> pinByPort;       // first pin of each port
    };
    static constexpr std::size_t kKeptScratchBytes = 16u << 20;
    static Scratch& ThreadScratch();

    std::filesystem::path m_path;
    int m_errorId = 0;
    int m_errorLine = 0;
    std::string m_errorText;        // the text an error quotes
    std::int32_t m_errorValue = 0;  // the number an error names
    CTextFile m_file;
    CStringTokenTable m_line;  // the current line
    CStringTokenTable m_text;  // splits an attribute's joined string value
    std::size_t m_index = 0;   // cursor into m_line's tokens
    int m_lineNumber = 0;
    std::string m_raw;  // scratch for the next line
    // Where each string piece of the last attribute string begins in its text, and its line.
    std::vector<std::pair<std::size_t, int>> m_pieceLines;
    const char* m_pieceText = nullptr;  // the text m_pieceLines describe

    CBSDL m_bsdl;
    CPackageTable m_packages;
    CJTAGPortnameTable m_tapPorts;
    CPortInfoTable m_ports;
    std::string m_entityName;
    Scratch* m_scratch = nullptr;     // during a read
    std::size_t m_portIndexSize = 0;  // port count the scratch port index was built for
    int m_boundaryRegisterLine = 0;
    int m_boundaryLengthLine = 0;

    bool m_entitySeen = false;
    bool m_endSeen = false;
    bool m_portSeen = false;
    bool m_constantSeen = false;
    bool m_tapScanClockSeen = false;
    bool m_tapScanInSeen = false;
    bool m_tapScanModeSeen = false;
    bool m_tapScanOutSeen = false;
    bool m_instructionLengthSeen = false;
    bool m_extestSeen = false;
    bool m_sampleSeen = false;
    bool m_bypassSeen = false;
    bool m_boundaryLengthSeen = false;
};
