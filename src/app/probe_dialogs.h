#pragma once

#include <QDialog>

#include <optional>

#include "engine/probe/cancel_watch.h"

class CLocalProbeInfo;
class JtagClockPresenter;
class QLabel;
class QPushButton;
class QWidget;

// "Select Probe": the position of the chosen probe in the probe list; nothing on Close.
std::optional<int> RunSelectProbeDialog(CLocalProbeInfo& probes, QWidget* parent);
// "Set JTAG Clock": true on OK (the presenter holds the choice).
bool RunJtagClockDialog(JtagClockPresenter& presenter, QWidget* parent);

// The cancel window of a long probe command, on the UI thread: the command's text, the time
// it has run, and Cancel.
class CCancelWindow : public QDialog, public ICancelWindow {
    Q_OBJECT
public:
    explicit CCancelWindow(QWidget* parent);

    void Show(const std::string& commandText) override;
    void SetElapsed(const std::string& elapsed) override;
    Press Serve() override;
    void Close(int result) override;

private:
    void accept() override;
    void reject() override;

    QLabel* m_command;
    QLabel* m_elapsed;
    Press m_pressed = Press::None;
};
