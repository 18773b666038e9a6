/*
 * Shows the times of one waveform window in a row of status bar labels, one per pane id. The
 * constructor builds the labels, Follow picks the window, and each TimesChanged signal makes
 * Refresh ask that window's wave view for all texts again.
 */
#include "waveform/gui/wave_status_panes.h"

#include <QLabel>
#include <QStatusBar>

#include "base/string_table.h"
#include "waveform/gui/wave_commands.h"
#include "waveform/gui/wave_frame.h"
#include "waveform/gui/wave_view.h"

CWaveStatusPanes::CWaveStatusPanes(QStatusBar& bar) : QObject(&bar) {
    for (int id : kTimePanes) {
        auto* label = new QLabel(QString::fromStdString(LoadString(id)), &bar);
        label->setObjectName(QString::number(id));
        label->setFrameShape(QFrame::StyledPanel);
        label->setFrameShadow(QFrame::Sunken);
        // The string's blanks give the pane its width.
        label->setMinimumWidth(label->sizeHint().width());
        label->setEnabled(false);
        bar.addPermanentWidget(label);
        m_labels[id] = label;
    }
}

QLabel* CWaveStatusPanes::Label(int paneId) const {
    const auto it = m_labels.find(paneId);
    return it == m_labels.end() ? nullptr : it->second;
}

void CWaveStatusPanes::Follow(CWaveBaseFrame* frame) {
    // The old window's connection goes first, or its changes would still trigger refreshes after
    // the switch.
    disconnect(m_connection);
    m_frame = frame;
    if (frame)
        m_connection = connect(frame, &CWaveBaseFrame::TimesChanged, this, [this] { Refresh(); });
    Refresh();
}

void CWaveStatusPanes::Refresh() {
    for (const auto& [id, label] : m_labels) {
        // m_frame is a QPointer, so a destroyed window reads as null here.
        if (!m_frame) {
            label->setText(QString::fromStdString(LoadString(id)));
            label->setEnabled(false);
            continue;
        }
        const auto pane = m_frame->WaveView().Pane(id);
        label->setText(pane.text);
        label->setEnabled(pane.enabled);
    }
}
