#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Archive;
class CNet;

// The common part of every item read from a line of a connection-test file: its text, the
// line it came from (0 for items the program made), its current problem (a string-table id)
// and whether it was edited since the last run.
class CCTBaseInfo {
public:
    virtual ~CCTBaseInfo() = default;

    // Version 2: text, line, error id, error flag, changed flag. Version 1 holds the text as an
    // 8-bit string in code page 932.
    virtual void Serialize(Archive& ar);

    const std::string& GetText() const { return m_text; }
    void SetText(const std::string& text) { m_text = text; }
    std::int32_t GetLine() const { return m_line; }
    void SetLine(std::int32_t line) { m_line = line; }
    std::int32_t GetErrorId() const { return m_errorId; }
    bool IsError() const { return m_error; }
    // Marks the item in error with the id.
    void SetError(std::int32_t id) {
        m_errorId = id;
        m_error = true;
    }
    void ClearError() {
        m_errorId = 0;
        m_error = false;
    }
    // The item may be used again; its last error id stays.
    void ClearErrorFlag() { m_error = false; }
    bool IsChanged() const { return m_changed; }
    void SetChanged(bool changed) { m_changed = changed; }

private:
    std::string m_text;
    std::int32_t m_line = 0;
    std::int32_t m_errorId = 0;
    bool m_error = false;
    bool m_changed = false;
};

// Value formats and kinds of CCTDataValue.
enum : std::int32_t {
    kValueNotParsed = 0,
    kValueBinary = 1,
    kValueHex = 2,
};
enum : std::int32_t {
    kValueOutput = 1,
    kValueExpected = 2,
    kValueInput = 3,
};

// n one bits: all 64 from 64 on, none for 0 or less.
inline std::uint64_t OnesMask(std::int32_t n) {
    if (n <= 0)
        return 0;
    if (n >= 64)
        return ~std::uint64_t{0};
    return (std::uint64_t{1} << n) - 1;
}

// One value of a value row. Bit 0 is the last pin of the pin list the value belongs to.
class CCTDataValue : public CCTBaseInfo {
public:
    explicit CCTDataValue(std::int32_t kind = kValueOutput) : m_kind(kind) {}

    // The base record, then version 1 (ignored on reading), value, full mask, don't-care
    // mask, pin count, format, kind and the partial don't-care flag.
    void Serialize(Archive& ar) override;
    // Empties the text and clears the error and changed marks.
    void ClearText();

    std::uint64_t m_value = 0;
    std::uint64_t m_fullMask = 0;
    std::uint64_t m_dontCareMask = 0;
    std::int32_t m_pinCount = 0;
    std::int32_t m_format = kValueNotParsed;
    std::int32_t m_kind;
    // The binary text's don't-care bits do not fill whole hexadecimal digits.
    bool m_partialDontCare = false;
};

// One value row: an output pattern of a net with what is expected and what was captured.
// The input value and the result are never stored.
class CCTDataPattern {
public:
    virtual ~CCTDataPattern() = default;

    // Version 1 (ignored on reading), net number, line, output value, expected value.
    virtual void Serialize(Archive& ar);

    CCTDataValue m_output{kValueOutput};
    CCTDataValue m_expected{kValueExpected};
    CCTDataValue m_input{kValueInput};
    std::int32_t m_netNumber = 0;
    std::int32_t m_line = 0;
    std::string m_result;
    // When the run that gave the result started (seconds since 1970); not stored.
    std::int64_t m_resultTime = 0;
};

// The value rows of a test.
class CCTDataPatternsManager {
public:
    using RowPtr = std::shared_ptr<CCTDataPattern>;

    // A new empty row inserted at index when 0 <= index < count, else appended.
    RowPtr Add(int index);
    // Empty outside the rows.
    RowPtr GetAt(int index) const;
    // The index of the row (by identity, searched from the end); -1 when absent.
    int Find(const CCTDataPattern* row) const;
    void RemoveByNetNumber(std::int32_t number);
    // Every entry that is that very row.
    void Remove(const CCTDataPattern* row);
    // -1 without rows.
    std::int32_t GetMaxNetNumber() const;
    void InsertAt(int index, RowPtr row);
    int GetCount() const { return static_cast<int>(m_rows.size()); }
    const std::vector<RowPtr>& GetRows() const { return m_rows; }
    void RemoveAll() { m_rows.clear(); }

    // Count, then each row; loading appends.
    void Serialize(Archive& ar);

private:
    std::vector<RowPtr> m_rows;
};

// One line of the connection-test window: a net and one of its value rows. Rebuilt, never
// stored.
class CCTTestPattern {
public:
    virtual ~CCTTestPattern() = default;

    const std::shared_ptr<CNet>& GetNet() const { return m_net; }
    const std::shared_ptr<CCTDataPattern>& GetDataPattern() const { return m_dataPattern; }

    // 1-based position of the row's net when the rows were built.
    std::int32_t m_netOrdinal = 0;
    bool m_firstOfNet = false;
    std::shared_ptr<CNet> m_net;
    std::shared_ptr<CCTDataPattern> m_dataPattern;
};

// The display rows of a test, net by net.
class CCTTestPatternsManager {
public:
    using RowPtr = std::shared_ptr<CCTTestPattern>;

    RowPtr Add();
    RowPtr GetAt(int index) const;
    // No later row belongs to another net.
    bool IsInLastNet(int index) const;
    // The row's net ordinal is that of row 0.
    bool IsInFirstNet(int index) const;
    // The first row whose net has that number; -1 when none.
    int FirstRowOfNet(std::int32_t number) const;
    int GetCount() const { return static_cast<int>(m_rows.size()); }
    const std::vector<RowPtr>& GetRows() const { return m_rows; }
    void RemoveAll() { m_rows.clear(); }

private:
    std::vector<RowPtr> m_rows;
};
