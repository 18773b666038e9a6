#pragma once

#include <QObject>
#include <QPointer>

#include <map>

class CWaveBaseFrame;
class QLabel;
class QStatusBar;

// The seven time panes of a status bar (C, C - M1, C - M2, M1, M1 - M2, M2, the tick time),
// fed by the active waveform window. Each label's object name is its pane's string id; its
// blanks size it, and a pane whose lines are not placed shows its string, disabled.
class CWaveStatusPanes : public QObject {
    Q_OBJECT
public:
    // Adds the panes to the bar (permanent widgets, in the status bar's order).
    explicit CWaveStatusPanes(QStatusBar& bar);
    // The window whose times the panes show; null clears them.
    void Follow(CWaveBaseFrame* frame);
    QLabel* Label(int paneId) const;

private:
    void Refresh();

    std::map<int, QLabel*> m_labels;
    QPointer<CWaveBaseFrame> m_frame;
    QMetaObject::Connection m_connection;
};
