/*
 * A 20 ms timer looks for the active modal dialog and hands it to the first queued action,
 * provided that action's name is empty or matches. The timer fires in the dialog's own event loop,
 * so it works while the command that opened the dialog is still blocked. Only the front of the
 * queue is compared, so an action waiting for another name holds back those behind it.
 */
#include "gui/modal.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <utility>

struct ModalAnswers::State {
    std::deque<std::pair<QString, std::function<void(QDialog&)>>> queue;
    QStringList seen;
    QTimer timer;
    // Turns null when the dialog is deleted, so a later dialog at the same address is not taken
    // for an answered one.
    QPointer<QDialog> current;
    QElapsedTimer waited;
};

ModalAnswers::ModalAnswers() : m_state(new State) {
    m_state->timer.setInterval(20);
    QObject::connect(&m_state->timer, &QTimer::timeout, [s = m_state] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        // A dialog left waiting (unanswered, or answered and still open) is rejected in the end.
        const auto rejectInTheEnd = [s, dialog](const char* why) {
            // The first tick starts the clock and later ones compare it, so the rejection comes
            // after more than 5000 ms of waiting.
            if (!s->waited.isValid()) {
                s->waited.start();
            } else if (s->waited.elapsed() > 5000) {
                s->seen.push_back(dialog->objectName() + why);
                s->waited.invalidate();
                dialog->reject();
            }
        };
        if (dialog == s->current) {
            rejectInTheEnd(" (left open)");
            return;
        }
        if (!s->queue.empty() &&
            (s->queue.front().first.isEmpty() || s->queue.front().first == dialog->objectName())) {
            auto action = std::move(s->queue.front().second);
            s->queue.pop_front();
            // Marks the dialog as answered, so that it takes no second action if it is still open
            // at a later tick.
            s->current = dialog;
            s->seen.push_back(dialog->objectName());
            s->waited.invalidate();
            action(*dialog);
            return;
        }
        rejectInTheEnd(" (unanswered)");
    });
    m_state->timer.start();
}

ModalAnswers::~ModalAnswers() {
    delete m_state;
}

void ModalAnswers::Then(const QString& objectName, std::function<void(QDialog&)> action) {
    m_state->queue.emplace_back(objectName, std::move(action));
}

const QStringList& ModalAnswers::Seen() const {
    return m_state->seen;
}

bool ModalAnswers::AllUsed() const {
    return m_state->queue.empty();
}
