/*
 * Reads BSDL text from disk or memory into the object's tables by pulling tokens through a cursor
 * that loads further lines as it needs them. ReadGuarded lends the thread's scratch tables and
 * runs ReadAll, which dispatches each statement by its first word until "end", then checks the
 * whole and calls BuildDerivedTables, the one step that ReadAll gives the caller's table. Parsers
 * return 0 or an error id, and the first nonzero id ends the read. A token's text lasts only until
 * the next line is loaded, so parsers copy what they need later. Read and ReadText reset the error
 * id and line number, but not the seen flags or ports.
 */
#include "engine/bsdl/bsdl_reader.h"

#include <charconv>
#include <cstdlib>
#include <new>

#include "base/files.h"
#include "base/scan_limits.h"
#include "base/string_table.h"
#include "base/strings.h"
#include "engine/bsdl/bsdl_reader_text.h"

using namespace bsdl_text;

namespace {

// The largest descriptions of real parts (big FPGAs) are a few MB.
constexpr std::uint64_t kMaxBsdlFileBytes = 64 * 1024 * 1024;

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::int64_t kMaxVectorBits = 65536;

// A word that is not a delimiter.
bool IsName(const CStringToken& t) {
    // The kind is tested first so that a quoted string does not pass as a name. One-character
    // names such as "A" do pass; only characters in kDelimiters are refused.
    return t.kind == kTokenWord &&
           !(t.text.size() == 1 &&
             std::string_view(kDelimiters).find(t.text[0]) != std::string_view::npos);
}

// Both tokenizers get the same settings, so the text inside an attribute's string splits by the
// same rules as a line of the file.
void Configure(CStringTokenTable& t) {
    t.m_delimiters = kDelimiters;
    t.m_blanks = kBlanks;
    t.m_quote = '"';
}

}  // namespace

CBSDLFile::CBSDLFile() {
    Configure(m_line);
    Configure(m_text);
}

// Records the last line read, which for a statement spanning several lines is where the reader
// stood, not where the statement began. Handing the id back lets callers write "return Fail(id)".
int CBSDLFile::Fail(int id) {
    m_errorLine = m_lineNumber;
    return id;
}

// The text is copied because it may be a view into a line that is later replaced. A text of 45
// characters is kept as its first 40 plus "...", one of exactly 40 stays whole.
int CBSDLFile::FailQuoting(int id, std::string_view text) {
    constexpr std::size_t kQuotedChars = 40;
    m_errorText = text.size() > kQuotedChars ? std::string(text.substr(0, kQuotedChars)) + "..."
                                             : std::string(text);
    return Fail(id);
}

int CBSDLFile::ReadNumber(std::string_view text, std::int32_t& value) {
    return ParseInteger(text, value) ? 0 : FailQuoting(kBsdlNotANumber, text);
}

int CBSDLFile::FailInText(int id, std::string_view token) {
    Fail(id);
    // The token is a view into the attribute's text: its piece gives the line.
    if (m_pieceText != nullptr && token.data() >= m_pieceText) {
        const auto at = static_cast<std::size_t>(token.data() - m_pieceText);
        for (const auto& [offset, line] : m_pieceLines)
            if (offset <= at)
                m_errorLine = line;
    }
    return id;
}

int CBSDLFile::ReadTextNumber(std::string_view text, std::int32_t& value) {
    // Past the end of the text (empty) the walk stops at its next check, as it always did.
    value = 0;
    if (text.empty() || ParseInteger(text, value))
        return 0;
    // The order matters: FailQuoting also sets the error line, to the last line read, and
    // FailInText then replaces it with the line of the piece. Swapped, the error would point at
    // the end of the attribute.
    FailQuoting(kBsdlNotANumber, text);
    return FailInText(kBsdlNotANumber, text);
}

bool CBSDLFile::Read(const std::filesystem::path& path, CBSDLTable& result) {
    m_path = path;
    m_errorId = 0;
    m_lineNumber = 0;
    // A file over the limit gets its own id because its message names the limit; every other
    // failure to open is reported as kBsdlCantOpen.
    if (!m_file.Open(path, kMaxBsdlFileBytes)) {
        m_errorId =
            m_file.GetOpenError() == std::errc::file_too_large ? kBsdlTooLarge : kBsdlCantOpen;
        return false;
    }
    m_bsdl.bsdlFileName = path.filename().string();
    return ReadGuarded(result);
}

bool CBSDLFile::ReadText(std::string_view text, std::string_view fileName, CBSDLTable& result) {
    m_path = std::filesystem::path(std::string(fileName));
    m_errorId = 0;
    m_lineNumber = 0;
    m_file.OpenMemory(text);
    m_bsdl.bsdlFileName = std::string(fileName);
    return ReadGuarded(result);
}

// Each thread has its own tables, so reads on different threads do not disturb one another. Reads
// on the same thread share one set and must not be nested.
CBSDLFile::Scratch& CBSDLFile::ThreadScratch() {
    thread_local Scratch scratch;
    return scratch;
}

bool CBSDLFile::ReadGuarded(CBSDLTable& result) {
    Scratch& scratch = ThreadScratch();
    m_scratch = &scratch;
    m_portIndexSize = std::size_t(-1);  // the index holds views of an earlier read's ports
    bool ok = false;
    try {
        ok = ReadAll(result);
    } catch (const std::bad_alloc&) {
        // Running out of memory in any parser or table ends up here as an ordinary error id, so
        // the scratch pointer is still cleared and the size check below still runs.
        m_errorId = kBsdlNoMemory;
    }
    m_scratch = nullptr;
    // Only the capacity of registerText is measured, but the assignment replaces the whole
    // scratch, so its indexes and chains are given up with it.
    if (scratch.registerText.capacity() > kKeptScratchBytes)
        scratch = Scratch();
    return ok;
}

// Reads the next physical line into the line tokenizer: a line whose quotes do not balance
// is joined with the line after it, and comments are cut off. False at the end of the file.
bool CBSDLFile::ReadPreparedLine() {
    std::string& line = m_line.Source();
    if (!m_file.ReadLine(line))
        return false;
    ++m_lineNumber;
    // A byte order mark would otherwise stick to the first word of the file and keep it from
    // matching a keyword.
    if (m_lineNumber == 1 && line.starts_with(kUtf8Bom))
        line.erase(0, kUtf8Bom.size());
    // CutComment returns false when the line ends inside a string. The next line is appended
    // without a separator and the joined line is scanned again from its start, so that a "--" is
    // judged by the right quote state. Both lines are counted, so errors name the second.
    if (!CutComment(line) && m_file.ReadLine(m_raw)) {
        ++m_lineNumber;
        line += m_raw;
        CutComment(line);
    }
    // From here on, tokens taken from the previous line are no longer usable, and the cursor
    // starts over.
    m_line.Tokenize();
    m_index = 0;
    return true;
}

int CBSDLFile::ReadNextLine() {
    return ReadPreparedLine() ? 0 : Fail(kBsdlSyntax);
}

int CBSDLFile::Next(CStringToken& token) {
    // A loop rather than a single test, because blank lines and lines holding just a comment give
    // no tokens. When the file ends inside a statement, ReadNextLine turns that into a syntax
    // error at the last line.
    while (AtLineEnd()) {
        if (int e = ReadNextLine())
            return e;
    }
    token = m_line.Tokens()[m_index++];
    return 0;
}

// Consumes the token even when it does not match. Callers therefore cannot try one keyword and
// then another; where there is a choice they take the token with Next and compare it themselves.
int CBSDLFile::Expect(std::string_view keyword) {
    CStringToken t;
    if (int e = Next(t))
        return e;
    return t.kind == kTokenWord && IsKeyword(t.text, keyword) ? 0 : Fail(kBsdlSyntax);
}

int CBSDLFile::ExpectPunct(char c) {
    CStringToken t;
    if (int e = Next(t))
        return e;
    return IsPunct(t, c) ? 0 : Fail(kBsdlSyntax);
}

bool CBSDLFile::ReadAll(CBSDLTable& result) {
    bool anyLine = false;
    int error = 0;
    // A parser may load further lines itself, so the inner loop goes on with whatever line is
    // current when the parser returns. Once "end" has been seen, no further line is read.
    while (error == 0 && !m_endSeen && ReadPreparedLine()) {
        anyLine = true;
        // Statements follow one another on a line until one ignores the rest of it.
        while (error == 0 && !AtLineEnd() && !m_endSeen) {
            bool restIgnored = false;
            error = Dispatch(restIgnored);
            if (restIgnored)
                break;
        }
    }
    m_file.Close();
    // The checks run from general to specific, and each one needs the earlier ones to have passed.
    // A file without lines is called empty rather than lacking its "end", and the cell numbers are
    // checked once the whole file has been read and a boundary length is known to be there.
    if (!anyLine)
        error = kBsdlEmptyFile;
    else if (error == 0 && !m_endSeen)
        error = kBsdlNoEnd;
    if (error == 0)
        error = CheckRequired();
    if (error == 0)
        error = CheckCellNumbers();
    // Comes last so that a file refused by an earlier check leaves the caller's table as it was.
    if (error == 0)
        error = BuildDerivedTables(result);
    m_errorId = error;
    return error == 0;
}

int CBSDLFile::Dispatch(bool& restIgnored) {
    // The first token is only looked at, not consumed, because each parser reads its statement
    // again from the keyword.
    const CStringToken& first = m_line.Tokens()[m_index];
    const std::string_view word = first.kind == kTokenWord ? first.text : std::string_view();
    if (IsKeyword(word, "entity")) {
        // Only the head "entity X is" is parsed. What follows on that line is dropped, and the
        // statements of the entity's body are dispatched one by one from the next line.
        restIgnored = true;
        return ParseEntity();
    }
    if (IsKeyword(word, "generic"))
        return ParseGeneric();
    if (IsKeyword(word, "port"))
        return ParsePort();
    if (IsKeyword(word, "use"))
        return SkipStatement();
    if (IsKeyword(word, "constant")) {
        m_constantSeen = true;
        return ParsePinMapConstant();
    }
    if (IsKeyword(word, "attribute"))
        return DispatchAttribute();
    // A statement starting with "end" stops the whole read, whatever name follows it. ReadAll
    // reports kBsdlNoEnd if none turns up.
    if (IsKeyword(word, "end"))
        m_endSeen = true;
    restIgnored = true;  // "end", or no statement keyword: the line is ignored
    return 0;
}

int CBSDLFile::DispatchAttribute() {
    // Looks one token past "attribute" without moving the cursor, since the chosen parser checks
    // both words again. A name that is not on the same line counts as empty and leads to
    // SkipStatement.
    const std::size_t at = m_index + 1;
    const std::string_view name = at < m_line.Count() && m_line.Tokens()[at].kind == kTokenWord
                                      ? m_line.Tokens()[at].text
                                      : std::string_view();
    const auto is = [&](std::string_view n) { return IsKeyword(name, n); };
    if (is("TAP_SCAN_IN")) {
        m_tapScanInSeen = true;
        return ParseTapScan("TAP_SCAN_IN", false);
    }
    if (is("TAP_SCAN_MODE")) {
        m_tapScanModeSeen = true;
        return ParseTapScan("TAP_SCAN_MODE", false);
    }
    if (is("TAP_SCAN_OUT")) {
        m_tapScanOutSeen = true;
        return ParseTapScan("TAP_SCAN_OUT", false);
    }
    // Sets no seen flag, unlike the other four scan ports, because CheckRequired does not ask for
    // a reset port.
    if (is("TAP_SCAN_RESET"))
        return ParseTapScan("TAP_SCAN_RESET", false);
    if (is("TAP_SCAN_CLOCK")) {
        m_tapScanClockSeen = true;
        return ParseTapScan("TAP_SCAN_CLOCK", true);
    }
    if (is("COMPLIANCE_PATTERNS"))
        return ParseCompliancePatterns();
    if (is("INSTRUCTION_LENGTH")) {
        m_instructionLengthSeen = true;
        return ParseInstructionLength();
    }
    if (is("INSTRUCTION_OPCODE"))
        return ParseInstructionOpcode();
    if (is("INSTRUCTION_CAPTURE"))
        return ParseInstructionCapture();
    if (is("INSTRUCTION_PRIVATE"))
        return ParseInstructionPrivate();
    if (is("IDCODE_REGISTER"))
        return ParseIdcodeRegister();
    if (is("USERCODE_REGISTER"))
        return ParseUsercodeRegister();
    if (is("REGISTER_ACCESS"))
        return ParseRegisterAccess();
    if (is("BOUNDARY_LENGTH")) {
        m_boundaryLengthSeen = true;
        return ParseBoundaryLength();
    }
    if (is("BOUNDARY_REGISTER"))
        return ParseBoundaryRegister();
    if (is("DESIGN_WARNING"))
        return ParseDesignWarning();
    // Every other attribute (COMPONENT_CONFORMANCE, PIN_MAP, PORT_GROUPING,
    // INSTRUCTION_DISABLE, INSTRUCTION_GUARD, BOUNDARY_CELLS, RUNBIST_EXECUTION (also as
    // RUNBINST_EXECUTION), INTEST_EXECUTION, extension attributes and their declarations) is
    // skipped to its ";".
    return SkipStatement();
}

// Runs across as many lines as the statement takes. Without a ";" it reads to the end of the file
// and fails there with a syntax error.
int CBSDLFile::SkipStatement() {
    CStringToken t;
    do {
        if (int e = Next(t))
            return e;
    } while (!IsPunct(t, ';'));
    return 0;
}

int CBSDLFile::ReadAttributeTarget(std::string_view name, std::string* target) {
    CStringToken t;
    if (int e = Expect("attribute"))
        return e;
    if (int e = Expect(name))
        return e;
    if (int e = Expect("of"))
        return e;
    if (int e = Next(t))
        return e;
    // Copied before the next token: it may come from the next line.
    if (target)
        target->assign(t.text);
    return ExpectPunct(':');
}

int CBSDLFile::ReadAttributeHead(std::string_view name) {
    if (int e = ReadAttributeTarget(name, nullptr))
        return e;
    if (int e = Expect("entity"))
        return e;
    return Expect("is");
}

int CBSDLFile::ReadAttributeString(std::string_view name, std::string& text, bool lineBreaks) {
    if (int e = ReadAttributeHead(name))
        return e;
    text.clear();
    m_pieceLines.clear();
    m_pieceText = nullptr;
    CStringToken t;
    for (;;) {
        if (int e = Next(t))
            return e;
        if (!IsString(t))
            return Fail(kBsdlSyntax);
        m_pieceLines.emplace_back(text.size(), m_lineNumber);
        text += StripQuotes(t.text);
        if (lineBreaks)
            text += "\r\n";
        if (int e = Next(t))
            return e;
        if (IsPunct(t, ';')) {
            // Set only when the text is complete, because appending may move its buffer. The
            // caller must keep text alive and unchanged for as long as FailInText may need to find
            // a token in it.
            m_pieceText = text.data();
            return 0;
        }
        if (!IsPunct(t, '&'))
            return Fail(kBsdlSyntax);
    }
}

int CBSDLFile::ReadAttributeValue(std::string_view name, std::string& value) {
    if (int e = ReadAttributeHead(name))
        return e;
    CStringToken t;
    if (int e = Next(t))
        return e;
    value.assign(t.text);  // copied before the next token: it may come from the next line
    return ExpectPunct(';');
}

int CBSDLFile::ParseEntity() {
    CStringToken name;
    if (int e = Expect("entity"))
        return e;
    if (int e = Next(name))
        return e;
    // Copied at once, because "is" may stand on the next line and loading that line ends the life
    // of the token.
    const std::string entity(name.text);
    if (int e = Expect("is"))
        return e;
    m_entityName = entity;
    m_bsdl.entityName = entity;
    m_entitySeen = true;
    return 0;
}

int CBSDLFile::ParseGeneric() {
    // One-character entries are punctuation, the longer ones keywords. Two forms pass: "string);"
    // and "string := "X");", where ":=" arrives as two tokens. The default package name is checked
    // to be a string and then dropped.
    for (std::string_view word : {"generic", "(", "PHYSICAL_PIN_MAP", ":", "string"}) {
        if (int e = word.size() == 1 ? ExpectPunct(word[0]) : Expect(word))
            return e;
    }
    CStringToken t;
    if (int e = Next(t))
        return e;
    if (IsPunct(t, ':')) {
        if (int e = ExpectPunct('='))
            return e;
        if (int e = Next(t))
            return e;
        if (!IsString(t))
            return Fail(kBsdlSyntax);
        if (int e = ExpectPunct(')'))
            return e;
    } else if (!IsPunct(t, ')')) {
        return Fail(kBsdlSyntax);
    }
    return ExpectPunct(';');
}

int CBSDLFile::ParsePort() {
    if (int e = Expect("port"))
        return e;
    if (int e = ExpectPunct('('))
        return e;
    std::vector<std::string> names;
    CStringToken t;
    // Each round reads one group, such as "A, B : in bit". A ";" after the type starts another
    // group, so a name must follow it, while ")" closes the list and needs its own ";".
    for (;;) {
        names.clear();
        for (;;) {  // names up to ":"
            if (int e = Next(t))
                return e;
            if (!IsName(t))
                return Fail(kBsdlSyntax);
            // The names are copied since the list, its direction and its type may be spread over
            // several lines.
            names.emplace_back(t.text);
            if (int e = Next(t))
                return e;
            if (IsPunct(t, ':'))
                break;
            if (!IsPunct(t, ','))
                return Fail(kBsdlSyntax);
        }
        if (int e = Next(t))
            return e;
        std::int32_t direction;
        if (IsKeyword(t.text, "in"))
            direction = kDirIn;
        else if (IsKeyword(t.text, "out"))
            direction = kDirOut;
        else if (IsKeyword(t.text, "buffer"))
            direction = kDirBuffer;
        else if (IsKeyword(t.text, "inout"))
            direction = kDirInout;
        else if (IsKeyword(t.text, "linkage"))
            direction = kDirLinkage;
        else
            return Fail(kBsdlSyntax);
        if (int e = Next(t))
            return e;
        if (IsKeyword(t.text, "bit")) {
            // A single-bit port is its own base name, so the first and last fields are equal.
            // Vector bits differ there: AddPorts stores "D(3)" with the base name "D".
            for (const std::string& name : names) m_ports.push_back({name, direction, name});
        } else if (IsKeyword(t.text, "bit_vector")) {
            if (int e = ExpectPunct('('))
                return e;
            if (int e = Next(t))
                return e;
            std::int32_t first;
            if (int e = ReadNumber(t.text, first))
                return e;
            if (int e = Next(t))
                return e;
            bool ascending;
            if (IsKeyword(t.text, "to"))
                ascending = true;
            else if (IsKeyword(t.text, "downto"))
                ascending = false;
            else
                return Fail(kBsdlSyntax);
            if (int e = Next(t))
                return e;
            std::int32_t second;
            if (int e = ReadNumber(t.text, second))
                return e;
            if (int e = ExpectPunct(')'))
                return e;
            if (int e = AddPorts(names, direction, ascending, first, second))
                return e;
        } else {
            return Fail(kBsdlSyntax);
        }
        if (int e = Next(t))
            return e;
        if (IsPunct(t, ';'))
            continue;
        if (!IsPunct(t, ')'))
            return Fail(kBsdlSyntax);
        if (int e = ExpectPunct(';'))
            return e;
        m_portSeen = true;
        return 0;
    }
}

int CBSDLFile::AddPorts(const std::vector<std::string>& names, std::int32_t direction,
                        bool ascending, std::int32_t first, std::int32_t second) {
    // The bounds must run the way the keyword says: "0 to 7" and "7 downto 0" pass, "7 to 0" is
    // refused. Equal bounds give a single bit. The loop below relies on this, as it stops only on
    // reaching second.
    if (ascending ? second < first : first < second)
        return Fail(kBsdlSyntax);
    // No device has vectors this wide; a file claiming one would exhaust memory.
    const std::int64_t width = std::abs(static_cast<std::int64_t>(second) - first) + 1;
    if (width > kMaxVectorBits)
        return Fail(kBsdlSyntax);
    const std::int64_t step = ascending ? 1 : -1;
    for (const std::string& name : names) {
        // The end test follows the push, so both bounds are included. "D" with 3 downto 0 yields
        // D(3), D(2), D(1), D(0) in that order, the order in which the file numbers them.
        for (std::int64_t bit = first;; bit += step) {
            char digits[24];
            const auto r = std::to_chars(digits, digits + sizeof digits, bit);
            std::string portName;
            portName.reserve(name.size() + 2 + static_cast<std::size_t>(r.ptr - digits));
            portName.append(name).append("(").append(digits, r.ptr).append(")");
            m_ports.push_back({std::move(portName), direction, name});
            if (bit == second)
                break;
        }
    }
    return 0;
}

// Only the first missing item is reported, in this fixed order. These ids carry no line, since the
// fault is something absent from the whole file.
int CBSDLFile::CheckRequired() const {
    if (!m_entitySeen)
        return kBsdlNoEntity;
    if (!m_portSeen)
        return kBsdlNoPort;
    if (!m_constantSeen)
        return kBsdlNoPinMap;
    if (!m_tapScanClockSeen)
        return kBsdlNoTapScanClock;
    if (!m_tapScanInSeen)
        return kBsdlNoTapScanIn;
    if (!m_tapScanModeSeen)
        return kBsdlNoTapScanMode;
    if (!m_tapScanOutSeen)
        return kBsdlNoTapScanOut;
    if (!m_instructionLengthSeen)
        return kBsdlNoInstructionLength;
    if (!m_extestSeen)
        return kBsdlNoExtest;
    if (!m_sampleSeen)
        return kBsdlNoSample;
    if (!m_bypassSeen)
        return kBsdlNoBypass;
    if (!m_boundaryLengthSeen)
        return kBsdlNoBoundaryLength;
    return 0;
}

std::string CBSDLFile::GetErrorMessage() const {
    // The arguments of each case must agree in number, order and type with the placeholders of its
    // string-table text.
    switch (m_errorId) {
        case kBsdlCantOpen:
            return FormatString(kBsdlCantOpen, m_path.string().c_str());
        case kBsdlTooLarge:
            return FileTooLargeMessage(m_path, kMaxBsdlFileBytes);
        case kBsdlSyntax:
            return FormatString(kBsdlSyntax, m_errorLine);
        case kBsdlInstructionTooLong:
        case kBsdlBoundaryLengthNotPositive:
        case kBsdlNotANumber:
            return FormatString(m_errorId, m_errorLine, m_errorText.c_str());
        case kBsdlBoundaryLengthTooLong:
            return FormatString(m_errorId, m_errorLine, m_errorText.c_str(), kMaxScanBits);
        case kBsdlBoundaryLengthOverCells:
            return FormatString(m_errorId, m_errorLine, m_bsdl.boundaryLength, m_errorValue);
        case kBsdlCellOutsideRegister:
            // Cells are numbered from 0, so the last argument is the highest number allowed: 99
            // for a register of 100 cells.
            return FormatString(m_errorId, m_errorLine, m_errorValue, m_bsdl.boundaryLength,
                                m_bsdl.boundaryLength - 1);
        default:
            // The range takes in every id from 2009 to 2023 that has no case above, including
            // running out of memory. These texts need no arguments. Id 0 and unknown ids fall
            // through to an empty message.
            if ((m_errorId >= kBsdlEmptyFile && m_errorId <= kBsdlNoBoundaryLength) ||
                m_errorId == kBsdlNoEntity)
                return LoadString(m_errorId);
            return {};
    }
}
