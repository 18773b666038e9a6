/*
 * Holds the pattern, samples and title that waveform views draw from, and passes row and format
 * edits on to those views. A row move changes the pattern first, then tells the views through
 * UpdateAllViews, and last calls OnRowsMoved so that a derived document can react. ClearSamples
 * tells no view; its caller sends the hint that fits.
 */
#include "waveform/wave_base_doc.h"

#include <algorithm>

#include "base/string_table.h"
#include "waveform/wave_string_ids.h"

CWaveBaseDoc::CWaveBaseDoc() : m_pattern(std::make_shared<CWaveViewPattern>()) {
    m_samples.ResizeRing();
}

std::string CWaveBaseDoc::DocumentName() {
    // The second of the template's newline-separated fields.
    const std::string& strings = LoadString(kIdsWaveTemplate);
    // "a\nb\nc" gives "b". Without a newline the whole string is the name; with only one,
    // everything after it is.
    const auto first = strings.find('\n');
    if (first == std::string::npos)
        return strings;
    const auto second = strings.find('\n', first + 1);
    return strings.substr(first + 1,
                          second == std::string::npos ? std::string::npos : second - first - 1);
}

void CWaveBaseDoc::SetTitle(const std::string& title) {
    m_title = DocumentName() + " - " + title;
}

void CWaveBaseDoc::MoveSignalUp(int row) {
    if (row <= 0 || row >= static_cast<int>(m_pattern->GetSignals().size()))
        return;
    m_pattern->MoveSignalUp(row);
    UpdateAllViews(nullptr, {kWaveHintMovedUp, row, row - 1});
    OnRowsMoved();
}

void CWaveBaseDoc::MoveSignalDown(int row) {
    if (row < 0 || row + 1 >= static_cast<int>(m_pattern->GetSignals().size()))
        return;
    m_pattern->MoveSignalDown(row);
    UpdateAllViews(nullptr, {kWaveHintMovedDown, row, row + 1});
    OnRowsMoved();
}

void CWaveBaseDoc::SetGroupFormat(int row, int format, const IWaveView* sender) {
    m_pattern->SetGroupFormat(row, format);
    UpdateAllViews(sender, {kWaveHintGroupFormat, row});
}

void CWaveBaseDoc::AddView(IWaveView* view) {
    if (std::find(m_views.begin(), m_views.end(), view) == m_views.end())
        m_views.push_back(view);
}

void CWaveBaseDoc::RemoveView(IWaveView* view) {
    m_views.erase(std::remove(m_views.begin(), m_views.end(), view), m_views.end());
}

// RemoveView during the loop would invalidate iterators into m_views, hence the copy. A view
// removed meanwhile is skipped by the second lookup, and one added meanwhile first hears of the
// next update.
void CWaveBaseDoc::UpdateAllViews(const IWaveView* sender, const WaveUpdate& update) {
    // A view may remove itself while it is told.
    const std::vector<IWaveView*> views = m_views;
    for (IWaveView* view : views)
        if (std::find(m_views.begin(), m_views.end(), view) != m_views.end())
            view->OnWaveUpdate(sender, update);
}

void CWaveBaseDoc::ClearSamples(bool portsChanged) {
    m_samples.Reset(portsChanged ? static_cast<std::uint32_t>(m_pattern->GetPorts().size())
                                 : m_samples.GetPortsPerSample());
    m_modified = false;
}
