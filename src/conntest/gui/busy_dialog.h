#pragma once

#include <QElapsedTimer>
#include <QString>

#include <memory>

#include "base/busy.h"

class QProgressDialog;
class QWidget;

// For its own length, hears the long steps of the thread and shows a busy dialog over the
// parent once they have run a second. While it shows, the program's windows go on painting;
// input waits until the step ends.
class CBusyDialog final : public CDelayedBusySign {
public:
    CBusyDialog(QWidget* parent, const QString& text, Clock clock = nullptr);
    ~CBusyDialog() override;

private:
    void ShowBusy() override;

    QWidget* m_parent;
    QString m_text;
    std::unique_ptr<QProgressDialog> m_dialog;
    QElapsedTimer m_sinceEvents;  // since the events were last handled
    CBusyScope m_scope{*this};
};
