#pragma once

#include <QObject>

#include <vector>

class QLabel;
class QStatusBar;

// Keeps room for the status bar's message area before its permanent panes: on a bar too
// narrow for every pane at its full width, the panes share what that room leaves, in the
// proportion of their full widths (the widths of the texts they start with).
class CStatusPaneFit : public QObject {
public:
    // Watches the bar; the panes are already in it.
    CStatusPaneFit(QStatusBar& bar, std::vector<QLabel*> panes);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The message area keeps this part of the bar's width: 1/5.
    static constexpr int kMessageShareDivisor = 5;

    void Fit();

    QStatusBar& m_bar;
    std::vector<QLabel*> m_panes;
    std::vector<int> m_fullWidths;
};
