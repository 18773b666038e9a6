#pragma once

#include <QString>

#include <functional>

class QDialog;

// Answers the modal dialogs a command opens: each queued action runs once on the next modal
// dialog that shows (of the object name, when one is given), from the event loop the dialog
// runs. Dialogs nobody answers within a few seconds are rejected, so a test never hangs.
class ModalAnswers {
public:
    ModalAnswers();
    ~ModalAnswers();
    ModalAnswers(const ModalAnswers&) = delete;
    ModalAnswers& operator=(const ModalAnswers&) = delete;

    void Then(const QString& objectName, std::function<void(QDialog&)> action);
    // Dialogs that were answered, by object name, in order.
    const QStringList& Seen() const;
    bool AllUsed() const;

private:
    struct State;
    State* m_state;
};
