#pragma once

#include <QPlainTextEdit>

#include "scripting/console_model.h"

// The console control: shows the console model (its CR LF line breaks as plain line breaks)
// and hands every key, composed text and drop to it first; typing the model lets through is
// the edit's own. It follows the model's edits at the ends of the text, never taking the
// whole text again for output.
class CConsoleEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    CConsoleEdit(CConsoleModel& model, std::function<bool()> projectOpen, QWidget* parent);

    // The model changed: the widget follows when the event loop next runs, when it is
    // painted for output (PaintNow) or before it handles an event.
    void ModelChanged();
    // Shows the model's text and selection now.
    void ShowModel();
    // The model shown, the caret scrolled into view and the console painted at once,
    // without serving any event.
    void PaintNow();
    // The lines of one page at the current height.
    int PageLines() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;
    void focusInEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Shows the model when behind it and scrolls the caret into view.
    void Present();
    // The widget's text and selection into the model.
    void TakeWidgetState();
    // Positions between the model (CR LF) and the widget (LF).
    int ToWidget(std::size_t modelPosition) const;
    std::size_t ToModel(int widgetPosition) const;
    // The model's text from a position as the widget shows it (without CR).
    QString Shown(std::size_t from) const;

    CConsoleModel& m_model;
    std::function<bool()> m_projectOpen;
    bool m_behind = false;  // the model changed since it was last shown
};
