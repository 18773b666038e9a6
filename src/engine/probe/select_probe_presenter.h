#pragma once

#include <string>
#include <vector>

#include "engine/probe/probe_list.h"

// The logic of the probe selection dialog ("Select Probe"): one row per listed probe showing
// its serial number, Connect enabled by a click on a row, Refresh re-reading the list. The
// window (list 1069, buttons 1070 Connect, 1071 Refresh, Close) belongs to the GUI.
class SelectProbePresenter {
public:
    explicit SelectProbePresenter(CLocalProbeInfo& probes) : m_probes(probes) {}

    // The dialog's start: rows from the probe list, Connect disabled.
    void Init();
    const std::vector<KVDL2FORMAT>& Rows() const { return m_rows; }
    std::string RowText(std::size_t row) const { return m_rows.at(row).Serial(); }
    static std::string ColumnTitle();
    // The serial-number column: half the list's client width beside a vertical scroll bar.
    static int ColumnWidth(int listWidth, int scrollBarWidth) {
        return (listWidth - scrollBarWidth) / 2;
    }

    bool ConnectEnabled() const { return m_connectEnabled; }
    // A click in the list; hitRow is -1 when it hit no row.
    void OnClickProbeList(int hitRow) { m_connectEnabled = hitRow >= 0; }
    // Connect with the row at the list's selection mark (-1: none). True when the dialog
    // ends with OK; without a selected row nothing happens.
    bool OnConnect(int selectionMark);
    // Refresh: on success the rows are rebuilt; Connect keeps its state. False when the
    // enumeration failed (the rows stay).
    bool OnRefresh();
    // The chosen connection number after OK, -1 before.
    int ChosenConnection() const { return m_chosen; }

private:
    void Fill();

    CLocalProbeInfo& m_probes;
    std::vector<KVDL2FORMAT> m_rows;
    bool m_connectEnabled = false;
    int m_chosen = -1;
};
