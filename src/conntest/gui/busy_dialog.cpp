#include "conntest/gui/busy_dialog.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QProgressDialog>

namespace {

// Often enough for painting and the busy bar to look alive.
constexpr int kEventsEveryMs = 40;

// Stays until the step ends: closed, it would let a close of the windows it blocks through
// while the step works on them.
class BusyProgressDialog final : public QProgressDialog {
public:
    using QProgressDialog::QProgressDialog;

protected:
    void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

}  // namespace

CBusyDialog::CBusyDialog(QWidget* parent, const QString& text, Clock clock)
    : CDelayedBusySign(std::move(clock)), m_parent(parent), m_text(text) {}

CBusyDialog::~CBusyDialog() = default;

void CBusyDialog::ShowBusy() {
    if (!m_dialog) {
        // No cancel button: the step cannot be stopped half-way.
        m_dialog = std::make_unique<BusyProgressDialog>(m_text, QString(), 0, 0, m_parent);
        m_dialog->setWindowFlag(Qt::WindowCloseButtonHint, false);
        m_dialog->setWindowTitle(m_parent ? m_parent->windowTitle() : QString());
        m_dialog->setWindowModality(Qt::ApplicationModal);
        m_dialog->setMinimumDuration(0);
        m_dialog->show();
    } else if (m_sinceEvents.isValid() && m_sinceEvents.elapsed() < kEventsEveryMs) {
        return;
    }
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents |
                                    QEventLoop::ExcludeSocketNotifiers);
    m_sinceEvents.start();
}
