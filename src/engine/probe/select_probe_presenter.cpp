/*
 * Keeps its own copy of the listed probes, so Connect resolves the selection mark against the rows
 * on display. Init fills them, and a successful Refresh replaces them.
 */
#include "engine/probe/select_probe_presenter.h"

#include "base/string_table.h"

namespace {
constexpr int kSerialNumberText = 343;
}

std::string SelectProbePresenter::ColumnTitle() { return LoadString(kSerialNumberText); }

void SelectProbePresenter::Init() {
    m_connectEnabled = false;
    Fill();
}

void SelectProbePresenter::Fill() {
    m_rows.clear();
    for (int i = 0; i < m_probes.GetCount(); ++i) m_rows.push_back(m_probes.At(i));
}

bool SelectProbePresenter::OnConnect(int selectionMark) {
    if (selectionMark < 0 || static_cast<std::size_t>(selectionMark) >= m_rows.size())
        return false;
    // The row index is not the connection number; that comes from the row's own entry.
    m_chosen = static_cast<int>(m_rows[selectionMark].ConnectionNumber());
    return true;
}

bool SelectProbePresenter::OnRefresh() {
    if (!m_probes.Refresh()) return false;
    Fill();
    return true;
}
