#include "scripting/gui/console_edit.h"

#include <QFontDatabase>
#include <QKeyEvent>
#include <QTextBlock>

namespace {

CConsoleModel::Key KeyOf(const QKeyEvent& event) {
    using Key = CConsoleModel::Key;
    if (event.matches(QKeySequence::Copy))
        return Key::Copy;
    if (event.matches(QKeySequence::Paste))
        return Key::Paste;
    switch (event.key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return Key::Enter;
        case Qt::Key_Space:
            return Key::Space;
        case Qt::Key_Backspace:
            return Key::Backspace;
        case Qt::Key_Left:
            return Key::Left;
        case Qt::Key_Up:
            return Key::Up;
        case Qt::Key_Down:
            return Key::Down;
        case Qt::Key_Tab:
            return Key::Tab;
        case Qt::Key_Shift:
        case Qt::Key_Control:
        case Qt::Key_Alt:
        case Qt::Key_Meta:
            return Key::Modifier;
        default:
            return Key::Other;
    }
}

}  // namespace

CConsoleEdit::CConsoleEdit(CConsoleModel& model, std::function<bool()> projectOpen, QWidget* parent)
    : QPlainTextEdit(parent), m_model(model), m_projectOpen(std::move(projectOpen)) {
    setObjectName("1053");
    setContextMenuPolicy(Qt::NoContextMenu);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setTabChangesFocus(false);
    setUndoRedoEnabled(false);
}

int CConsoleEdit::ToWidget(std::size_t modelPosition) const {
    const std::u16string& text = m_model.Text();
    int position = 0;
    for (std::size_t i = 0; i < modelPosition && i < text.size(); ++i)
        if (text[i] != u'\r')
            ++position;
    return position;
}

std::size_t CConsoleEdit::ToModel(int widgetPosition) const {
    const std::u16string& text = m_model.Text();
    std::size_t i = 0;
    for (int seen = 0; i < text.size(); ++i) {
        if (text[i] == u'\r')
            continue;
        if (seen == widgetPosition)
            break;
        ++seen;
    }
    return i;
}

void CConsoleEdit::ShowModel() {
    m_showing = true;
    QString shown;
    for (char16_t c : m_model.Text())
        if (c != u'\r')
            shown += QChar(c);
    if (toPlainText() != shown)
        setPlainText(shown);
    QTextCursor cursor = textCursor();
    cursor.setPosition(ToWidget(m_model.SelectionStart()));
    cursor.setPosition(ToWidget(m_model.SelectionEnd()), QTextCursor::KeepAnchor);
    setTextCursor(cursor);
    ensureCursorVisible();
    m_showing = false;
}

void CConsoleEdit::TakeWidgetState() {
    std::u16string text;
    for (QChar c : toPlainText()) {
        if (c == u'\n')
            text += u'\r';
        text += static_cast<char16_t>(c.unicode());
    }
    m_model.SetText(text);
    const QTextCursor cursor = textCursor();
    m_model.SetSelection(ToModel(cursor.anchor()), ToModel(cursor.position()));
}

int CConsoleEdit::PageLines() const {
    const int line = fontMetrics().height();
    return line > 0 ? viewport()->height() / line - 1 : 1;
}

void CConsoleEdit::keyPressEvent(QKeyEvent* event) {
    TakeWidgetState();
    const char16_t character = event->text().isEmpty() ? 0 : event->text().at(0).unicode();
    switch (m_model.OnKey(KeyOf(*event), character, m_projectOpen())) {
        case CConsoleModel::KeyResult::Handled:
            ShowModel();
            return;
        case CConsoleModel::KeyResult::Swallowed:
            return;
        case CConsoleModel::KeyResult::PassOn:
            ShowModel();  // the caret may have been put back into the input area
            QPlainTextEdit::keyPressEvent(event);
            TakeWidgetState();
            return;
    }
}

void CConsoleEdit::focusInEvent(QFocusEvent* event) {
    QPlainTextEdit::focusInEvent(event);
    moveCursor(QTextCursor::End);
}

void CConsoleEdit::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    m_model.SetPageLines(PageLines());
}
