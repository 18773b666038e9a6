#pragma once

#include <QPlainTextEdit>

#include "scripting/console_model.h"

// The console control: shows the console model (its CR LF line breaks as plain line breaks)
// and hands every key to it first; typing the model lets through is the edit's own.
class CConsoleEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    CConsoleEdit(CConsoleModel& model, std::function<bool()> projectOpen, QWidget* parent);

    // Shows the model's text and selection.
    void ShowModel();
    // The lines of one page at the current height.
    int PageLines() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The widget's text and selection into the model.
    void TakeWidgetState();
    // Positions between the model (CR LF) and the widget (LF).
    int ToWidget(std::size_t modelPosition) const;
    std::size_t ToModel(int widgetPosition) const;

    CConsoleModel& m_model;
    std::function<bool()> m_projectOpen;
    bool m_showing = false;
};
