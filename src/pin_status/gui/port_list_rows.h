#pragma once

#include <array>
#include <string>
#include <vector>

#include "model/port.h"
#include "model/signal.h"

class CPortListDoc;
class CPortList;

// Columns of the pin status list.
enum PortListColumn : int {
    kColumnCheck = 0,
    kColumnPin,
    kColumnName,
    kColumnType,
    kColumnDirection,
    kColumnOutput,
    kColumnInput,
    kColumnControlCell,
    kColumnCount,
};

// A row's check image: none (an input-only pin, a group of inputs), not checked, checked.
enum : int {
    kCheckNone = 0,
    kCheckOff = 2,
    kCheckOn = 3,
};

// The rows of the pin status list window as the user edits them: check marks, directions and
// output values stay in the cells until ApplyEditsToPorts writes them into the ports (the
// document does before every SAMPLE and EXTEST, the view before every rebuild). A row shows
// what its port last captured; only the values the user edited become what the port drives.
// Pins whose ports share a control cell of a device are edited together. No widgets here.
class CPortListRows {
public:
    struct Row {
        // Held so that a row the list dropped is never read freed; null once the document
        // detached the row.
        std::shared_ptr<const CSignal> signal;
        bool group = false;
        int check = kCheckNone;
        std::array<std::string, kColumnCount> cells;
        // The user set the row's direction or output value (or checked it) since it was built
        // from its port: the cells, not the port's captured values, are what to drive.
        bool edited = false;
    };

    explicit CPortListRows(CPortListDoc& doc) : m_doc(doc) {}

    // The rows of the shown list, from the ports (the cells' edits are dropped).
    void Rebuild();
    int Count() const { return static_cast<int>(m_rows.size()); }
    const Row& At(int row) const { return m_rows.at(static_cast<std::size_t>(row)); }
    // The port of a pin row; null for a group row or a row outside.
    std::shared_ptr<CPort> PortOf(int row) const;

    // What a click on a cell may do.
    bool CanToggle(int row) const;
    bool CanEditDirection(int row) const;
    bool CanEditOutput(int row) const;
    // The entries of the output box: "0", "1", and "Z" for an "O" or "O3" pin with a control
    // cell.
    std::vector<std::string> OutputChoices(int row) const;

    // Check marks; the partners and the groups follow, and the project is marked modified.
    void TogglePinCheck(int row);
    void ToggleGroupCheck(int row);
    // Commits of the editors, with the text the cell had when the editor opened as the old
    // value. False when nothing changed (a group value that does not read).
    bool CommitDirection(int row, const std::string& text);
    bool CommitOutputValue(int row, const std::string& text);
    bool CommitGroupValue(int row, const std::string& text);

    // Writes the check marks of the shown pin rows, and the edited directions and output
    // values, into their ports.
    void ApplyEditsToPorts();
    void DetachGroupRows(const SignalPtrList& groups);
    void DetachPortRows(const PortPtrList& ports);
    void DetachAllRows();

    // Colours: a changed pin row, or a group with a changed member; a bypassed device.
    bool IsChanged(int row) const;
    bool IsBypassed(int row) const;
    // The tooltip of a group row over a column; empty for pin rows and the value columns.
    std::string Tooltip(int row, int column) const;

    // "1Z0" or "F z": the value to drive and the mask of the bits to drive, from the right.
    // False for a character that is not a digit of the notation.
    static bool ParseGroupValueText(const std::string& text, int format, std::uint64_t& value,
                                    std::uint64_t& mask);

private:
    const CPortList* List() const;
    bool IsShownSignal(const CSignal* signal) const;
    // The other pin rows on the same control cell of the same device.
    std::vector<int> PartnersOf(int row) const;
    // The first pin row showing the port index; -1 when none.
    int PinRowOfIndex(int portIndex) const;
    // The row, its direction and output cells showing what its port is set to drive unless
    // the user edited them already.
    Row& BeginEdit(int row);
    void SetCheck(int row, int check);
    void PropagateCheck(int row, int check);
    void RefreshGroupChecks(int portIndex);
    void RefreshGroupOutputTexts();
    void DistributeGroupValue(const CGroup& group, std::uint64_t value, std::uint64_t mask);
    void SetPinRow(Row& row, const CPort& port) const;
    void SetGroupRow(Row& row, const CGroup& group) const;
    bool IsBidirectionalRow(int row) const;

    CPortListDoc& m_doc;
    std::vector<Row> m_rows;
};
