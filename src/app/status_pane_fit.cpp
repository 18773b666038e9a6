/*
 * Keeps a status bar's panes from crowding out its message area: the constructor measures each
 * pane once, and each resize of the bar derives the panes' width limits anew from those
 * measurements.
 */
#include "app/status_pane_fit.h"

#include <QEvent>
#include <QLabel>
#include <QStatusBar>
#include <QStyle>

#include <algorithm>
#include <numeric>
#include <utility>

CStatusPaneFit::CStatusPaneFit(QStatusBar& bar, std::vector<QLabel*> panes)
    : QObject(&bar), m_bar(bar), m_panes(std::move(panes)) {
    // m_fullWidths[k] belongs to m_panes[k]. The width is not measured again, so a longer text set
    // later does not change the shares.
    for (QLabel* pane : m_panes) m_fullWidths.push_back(pane->sizeHint().width());
    m_bar.installEventFilter(this);
    Fit();
}

bool CStatusPaneFit::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &m_bar && event->type() == QEvent::Resize)
        Fit();
    return QObject::eventFilter(watched, event);
}

void CStatusPaneFit::Fit() {
    const int full = std::accumulate(m_fullWidths.begin(), m_fullWidths.end(), 0);
    // Besides the message area: the gaps between the panes and the size grip's corner.
    const int spacing = m_bar.style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing);
    const int gaps = static_cast<int>(m_panes.size() + 1) * std::max(spacing, 6) +
                     (m_bar.isSizeGripEnabled() ? m_bar.height() : 0);
    const int left = m_bar.width() - m_bar.width() / kMessageShareDivisor - gaps;
    const bool narrow = left < full;
    for (std::size_t k = 0; k < m_panes.size(); ++k) {
        if (narrow) {
            // Multiplying before dividing keeps the rounding loss under a pixel: full widths 100
            // and 300 with 200 left give 50 and 150.
            const int share = full > 0 ? std::max(0, left) * m_fullWidths[k] / full : 0;
            m_panes[k]->setMinimumWidth(share);
            m_panes[k]->setMaximumWidth(share);
        } else {
            m_panes[k]->setMinimumWidth(m_fullWidths[k]);
            m_panes[k]->setMaximumWidth(QWIDGETSIZE_MAX);
        }
    }
}
