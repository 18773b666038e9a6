/*
 * Shows messages as modal QMessageBox dialogs and translates between the program's message enums
 * and Qt's. Both public methods build a box on the stack over the active window, let Prepare
 * configure it, then let Run execute it and map the pressed button back. The suppressible form
 * adds the settings store around that path: it is asked before a box is built and may be written
 * after the answer. The default answer serves as preselected button, as fallback for an
 * unrecognised result and as the answer of a suppressed message.
 */
#include "app/message_boxes.h"

#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>

#include <string>

#include "app/app_settings.h"
#include "app/qt_text.h"

namespace {

constexpr int kDoNotShowAgainText = 1200100;

// The buttons' texts in the program's language (Qt's own are English without its
// translations installed).
void TranslateButtons(QMessageBox& box) {
    const std::pair<QMessageBox::StandardButton, int> texts[] = {
        {QMessageBox::Ok, 1200101},    {QMessageBox::Cancel, 1200102},
        {QMessageBox::Yes, 1200103},   {QMessageBox::No, 1200104},
        {QMessageBox::Retry, 1200105}, {QMessageBox::Abort, 1200106},
        {QMessageBox::Ignore, 1200107}};
    // button() gives null for a button the box does not have, so the whole table can be tried on
    // any box: with YesNo only the Yes and No rows take effect.
    for (const auto& [button, id] : texts)
        if (QAbstractButton* b = box.button(button))
            b->setText(Text(id));
}

QMessageBox::Icon IconOf(MessageKind kind) {
    switch (kind) {
        case MessageKind::Information:
            return QMessageBox::Information;
        case MessageKind::Warning:
            return QMessageBox::Warning;
        case MessageKind::Error:
            return QMessageBox::Critical;
        case MessageKind::Question:
            return QMessageBox::Question;
        case MessageKind::Plain:
            return QMessageBox::NoIcon;
    }
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButtons ButtonsOf(MessageButtons buttons) {
    switch (buttons) {
        case MessageButtons::Ok:
            return QMessageBox::Ok;
        case MessageButtons::OkCancel:
            return QMessageBox::Ok | QMessageBox::Cancel;
        case MessageButtons::YesNo:
            return QMessageBox::Yes | QMessageBox::No;
        case MessageButtons::YesNoCancel:
            return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        case MessageButtons::RetryCancel:
            return QMessageBox::Retry | QMessageBox::Cancel;
        case MessageButtons::AbortRetryIgnore:
            return QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore;
    }
    return QMessageBox::Ok;
}

QMessageBox::StandardButton ButtonOf(MessageAnswer answer) {
    switch (answer) {
        case MessageAnswer::Ok:
            return QMessageBox::Ok;
        case MessageAnswer::Cancel:
            return QMessageBox::Cancel;
        case MessageAnswer::Yes:
            return QMessageBox::Yes;
        case MessageAnswer::No:
            return QMessageBox::No;
        case MessageAnswer::Retry:
            return QMessageBox::Retry;
        case MessageAnswer::Abort:
            return QMessageBox::Abort;
        case MessageAnswer::Ignore:
            return QMessageBox::Ignore;
    }
    return QMessageBox::NoButton;
}

// exec() reports a standard button as its enum value in a plain int, hence the int parameter; a
// value not listed here becomes fallback.
MessageAnswer AnswerOf(int button, MessageAnswer fallback) {
    switch (button) {
        case QMessageBox::Ok:
            return MessageAnswer::Ok;
        case QMessageBox::Cancel:
            return MessageAnswer::Cancel;
        case QMessageBox::Yes:
            return MessageAnswer::Yes;
        case QMessageBox::No:
            return MessageAnswer::No;
        case QMessageBox::Retry:
            return MessageAnswer::Retry;
        case QMessageBox::Abort:
            return MessageAnswer::Abort;
        case QMessageBox::Ignore:
            return MessageAnswer::Ignore;
        default:
            return fallback;
    }
}

MessageAnswer Run(QMessageBox& box, MessageAnswer defaultAnswer) {
    const int result = box.exec();
    // Closing the box with Escape or the title bar gives the cancelling answer.
    return AnswerOf(result, defaultAnswer);
}

void Prepare(QMessageBox& box, std::string_view text, MessageKind kind, MessageButtons buttons,
             MessageAnswer defaultAnswer) {
    box.setWindowTitle(QApplication::applicationDisplayName());
    box.setIcon(IconOf(kind));
    box.setText(ToQ(text));
    // The buttons must exist before the next two calls: setDefaultButton ignores a button the box
    // lacks, and TranslateButtons can only rename those already added.
    box.setStandardButtons(ButtonsOf(buttons));
    box.setDefaultButton(ButtonOf(defaultAnswer));
    TranslateButtons(box);
}

}  // namespace

MessageAnswer CMessageBoxService::Show(std::string_view text, MessageKind kind,
                                       MessageButtons buttons, MessageAnswer defaultAnswer) {
    QMessageBox box(QApplication::activeWindow());
    Prepare(box, text, kind, buttons, defaultAnswer);
    return Run(box, defaultAnswer);
}

MessageAnswer CMessageBoxService::ShowSuppressible(std::string_view valueName,
                                                   std::string_view text, MessageKind kind,
                                                   MessageButtons buttons,
                                                   MessageAnswer defaultAnswer) {
    // Copied because a string_view need not end in a null character, which c_str() guarantees for
    // the settings calls.
    const std::string name(valueName);
    // A suppressed message answers with the caller's defaultAnswer, not with the button pressed
    // when the box was ticked: a YesNo message ticked and answered Yes, with default No, gives No
    // while it stays suppressed.
    if (AppSettings::IsSuppressed(name.c_str()))
        return defaultAnswer;
    QMessageBox box(QApplication::activeWindow());
    Prepare(box, text, kind, buttons, defaultAnswer);
    // The box owns the check box, and exec() only hides the box, so the tick can still be read
    // after Run returns.
    auto* check = new QCheckBox(Text(kDoNotShowAgainText), &box);
    box.setCheckBox(check);
    // With only an OK button Escape counts as Ok, so a ticked box closed that way is remembered;
    // with YesNo Escape gives No and nothing is stored.
    const MessageAnswer answer = Run(box, defaultAnswer);
    // Like the system's box: the choice is kept only when the user did not cancel.
    if (check->isChecked() && answer != MessageAnswer::Cancel && answer != MessageAnswer::No)
        AppSettings::SetSuppressed(name.c_str(), true);
    return answer;
}
