/*
 * Keeps a text widget and the console model in step, in both directions. Input handlers copy the
 * widget's text and selection into the model, let the model decide, show its answer and, where Qt
 * edits the text itself, copy the result back. Changes that start in the model only mark the
 * widget as behind and queue one refresh, and whatever needs the widget earlier shows the model
 * first. Positions are translated on each crossing, because the model breaks lines with CR LF and
 * the widget with one character.
 */
#include "scripting/gui/console_edit.h"

#include <QFontDatabase>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>

#include <algorithm>
#include <utility>

namespace {

// Copy and Paste are matched first, by the platform's own shortcuts; by key code alone they would
// end up as Other. Shift makes a difference for the Left key only.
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
            return event.modifiers() & Qt::ShiftModifier ? Key::ShiftLeft : Key::Left;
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
    // Tab has to arrive as a key press for the model instead of moving the focus on.
    setTabChangesFocus(false);
    // With undo on, the edit would record inserted output too and could roll it back.
    setUndoRedoEnabled(false);
}

// Positions are counted from the end: the caret and the edits of output are there.
int CConsoleEdit::ToWidget(std::size_t modelPosition) const {
    const std::u16string& text = m_model.Text();
    modelPosition = std::min(modelPosition, text.size());
    const auto returnsAfter = static_cast<std::size_t>(
        std::count(text.begin() + static_cast<std::ptrdiff_t>(modelPosition), text.end(), u'\r'));
    // Takes off the returns before the position. In "ab\r\ncd" model position 4, the "c", has no
    // return after it and one in all, so it becomes 4 - (1 - 0) = 3, the "c" of "ab\ncd".
    return static_cast<int>(modelPosition - (m_model.CarriageReturns() - returnsAfter));
}

// Walks back from the end until as many shown characters remain as the widget position asks for.
// For "ab\r\ncd" and position 2 it stops at 3, between CR and LF, and the last loop moves it to 2.
// Negative positions count as 0, and those past the end give the end.
std::size_t CConsoleEdit::ToModel(int widgetPosition) const {
    const std::u16string& text = m_model.Text();
    std::size_t i = text.size();
    std::size_t shown = text.size() - m_model.CarriageReturns();
    const std::size_t wanted = static_cast<std::size_t>(std::max(widgetPosition, 0));
    while (i > 0 && shown > wanted)
        if (text[--i] != u'\r')
            --shown;
    // The end of a line is before its CR LF.
    while (i > 0 && text[i - 1] == u'\r') --i;
    return i;
}

QString CConsoleEdit::Shown(std::size_t from) const {
    const std::u16string& text = m_model.Text();
    QString shown;
    // The smaller value keeps the unsigned difference from wrapping when the position lies past
    // the end; the result is then empty.
    shown.reserve(static_cast<qsizetype>(text.size() - std::min(from, text.size())));
    for (std::size_t i = from; i < text.size(); ++i)
        if (text[i] != u'\r')
            shown += QChar(text[i]);
    return shown;
}

void CConsoleEdit::ModelChanged() {
    // Shown once for a burst of output, not at every line of it.
    if (m_behind)
        return;
    m_behind = true;
    // If something else shows the model first, the queued call finds the flag cleared and only
    // scrolls to the caret.
    QMetaObject::invokeMethod(this, &CConsoleEdit::Present, Qt::QueuedConnection);
}

void CConsoleEdit::ShowModel() {
    m_behind = false;
    const CConsoleModel::Change change = m_model.TakeChange();
    if (change.all) {
        setPlainText(Shown(0));
    } else {
        QTextCursor edit(document());
        // The front goes first: ToWidget counts in the model's present text, so the positions
        // below fit only once the widget has lost the same start. Four dropped characters "ab\r\n"
        // with one return are three in the widget.
        if (const auto front = static_cast<int>(change.front - change.frontReturns); front > 0) {
            edit.setPosition(front, QTextCursor::KeepAnchor);
            edit.removeSelectedText();
        }
        // The second test catches text that only became shorter: nothing is to be inserted, but
        // the widget still has a tail to remove. characterCount() includes the document's final
        // paragraph mark, hence the 1.
        if (change.kept < m_model.Text().size() ||
            ToWidget(change.kept) < document()->characterCount() - 1) {
            edit.setPosition(ToWidget(change.kept));
            edit.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
            edit.insertText(Shown(change.kept));
        }
    }
    // A caret at the end moved on with the text inserted there.
    QTextCursor cursor = textCursor();
    const int anchor = ToWidget(m_model.Anchor());
    const int caret = ToWidget(m_model.Caret());
    if (cursor.anchor() != anchor || cursor.position() != caret) {
        // Anchor first, then the caret with the anchor kept, so a selection made backwards stays
        // backwards.
        cursor.setPosition(anchor);
        cursor.setPosition(caret, QTextCursor::KeepAnchor);
        setTextCursor(cursor);
    }
}

void CConsoleEdit::Present() {
    if (m_behind)
        ShowModel();
    ensureCursorVisible();
}

void CConsoleEdit::PaintNow() {
    Present();
    repaint();
}

void CConsoleEdit::TakeWidgetState() {
    // Without this the widget's older text would overwrite output the model has already received.
    if (m_behind)
        ShowModel();
    std::u16string text;
    for (QChar c : toPlainText()) {
        if (c == u'\n')
            text += u'\r';
        text += static_cast<char16_t>(c.unicode());
    }
    // The text goes in before the selection, because ToModel counts in the model's text.
    m_model.SetText(text);
    const QTextCursor cursor = textCursor();
    m_model.SetSelection(ToModel(cursor.anchor()), ToModel(cursor.position()));
}

int CConsoleEdit::PageLines() const {
    const int line = fontMetrics().height();
    // One line less than fits: a viewport of 320 with lines of 16 gives 20 - 1 = 19.
    return line > 0 ? viewport()->height() / line - 1 : 1;
}

void CConsoleEdit::keyPressEvent(QKeyEvent* event) {
    // Mouse clicks and selections change the widget alone, so the model learns of them here,
    // before it judges the key.
    TakeWidgetState();
    // Keys without text, such as the arrows, are passed as 0.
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
            // The edit has now typed the character itself; the model takes the result.
            TakeWidgetState();
            return;
    }
}

void CConsoleEdit::inputMethodEvent(QInputMethodEvent* event) {
    // Composed text goes where typed keys go: into the input line.
    if (!event->commitString().isEmpty() || !event->preeditString().isEmpty()) {
        TakeWidgetState();
        // While the pager waits, composed text is consumed and dropped.
        if (m_model.IsPaging()) {
            event->accept();
            return;
        }
        // The widget's selection is set again only if the model really moved it.
        const auto before = std::pair(m_model.Anchor(), m_model.Caret());
        m_model.KeepCaretInInputLine();
        if (std::pair(m_model.Anchor(), m_model.Caret()) != before)
            ShowModel();
    }
    QPlainTextEdit::inputMethodEvent(event);
    TakeWidgetState();
}

void CConsoleEdit::dropEvent(QDropEvent* event) {
    TakeWidgetState();
    if (m_model.IsPaging() || !event->mimeData()->hasText()) {
        event->ignore();
        return;
    }
    // Dropped where it falls inside the input area, else at its end; the text dragged
    // from is never removed.
    const std::size_t at = ToModel(cursorForPosition(event->position().toPoint()).position());
    // The drop point becomes the selection, so the model can apply the same rule to it as to
    // typing; the text is then inserted wherever the model left the caret.
    m_model.SetSelection(at, at);
    m_model.KeepCaretInInputLine();
    ShowModel();
    QTextCursor cursor = textCursor();
    cursor.insertText(event->mimeData()->text());
    setTextCursor(cursor);
    TakeWidgetState();
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void CConsoleEdit::insertFromMimeData(const QMimeData* source) {
    // A paste (Ctrl+V, the middle button) lands as the edit places it; the model takes it at
    // once, so output that follows is shown on the text as it is.
    TakeWidgetState();
    QPlainTextEdit::insertFromMimeData(source);
    TakeWidgetState();
}

void CConsoleEdit::focusInEvent(QFocusEvent* event) {
    Present();
    QPlainTextEdit::focusInEvent(event);
    moveCursor(QTextCursor::End);
}

void CConsoleEdit::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    // Comes after the edit's own handling, so that the viewport already has its new height.
    m_model.SetPageLines(PageLines());
}
