#pragma once

#include <QWidget>

#include <map>
#include <memory>
#include <vector>

#include "waveform/gui/wave_commands.h"
#include "waveform/wave_hints.h"

class CWaveBaseDoc;
class CWaveBaseNameView;
class CWaveBaseWaveView;
class CWaveDoc;
class CWaveViewerDoc;
class ISamplingTimer;
class QAction;
class QComboBox;
class QLineEdit;
class QPaintDevice;
class QPrinter;
class QSplitter;
class QTimer;
class QToolBar;
struct WaveNameViewHost;

// A waveform window: a toolbar over the name column (200 pixels) and the wave pane side by
// side. Commands go to the name column first, then the wave pane, then the frame; the wheel
// and the vertical scroll bar move both panes together.
class CWaveBaseFrame : public QWidget, public IWaveView {
    Q_OBJECT
public:
    ~CWaveBaseFrame() override;

    CWaveBaseDoc& Document() const { return m_doc; }
    CWaveBaseNameView& NameView() const { return *m_names; }
    CWaveBaseWaveView& WaveView() const { return *m_wave; }
    QToolBar& ToolBar() const { return *m_toolBar; }
    QSplitter& Splitter() const { return *m_splitter; }
    // The toolbar button of a command; null when the toolbar has none.
    QAction* Action(int id) const;

    WaveCommandState StateOf(int id) const;
    // Runs the command where it is handled, when it is enabled. False otherwise.
    bool RunCommand(int id);
    // The toolbar's buttons follow the commands' states.
    void UpdateActions();

    // The window's title (the document's).
    QString Title() const;
    // Prints one page: names, time axis, rows, lines and the text block, stretched over the
    // page (a printer's printable area, or an image).
    void Print(QPaintDevice& page);
    // The printer Print and Print Preview use (the program's, set up by Set Printer); without
    // one each print starts from a default printer. Not owned.
    void SetPrinter(QPrinter* printer) { m_printer = printer; }

    void OnWaveUpdate(const IWaveView* sender, const WaveUpdate& update) override;

Q_SIGNALS:
    // The cursor, a marker or the scale changed: the status panes show the wave pane's texts.
    void TimesChanged();

protected:
    CWaveBaseFrame(CWaveBaseDoc& doc, QWidget* parent);
    // Called by the derived frame's constructor once its panes exist.
    void Build(CWaveBaseNameView* names, CWaveBaseWaveView* wave, const std::vector<int>& buttons);
    virtual WaveCommandState OwnStateOf(int /*id*/) const { return {}; }
    virtual void RunOwnCommand(int /*id*/) {}
    // The control that stands for a toolbar command (the interval box).
    virtual QWidget* MakeToolControl(int /*id*/) { return nullptr; }
    void ShowPrint(bool preview);

private:
    CWaveBaseDoc& m_doc;
    QToolBar* m_toolBar = nullptr;
    QSplitter* m_splitter = nullptr;
    CWaveBaseNameView* m_names = nullptr;
    CWaveBaseWaveView* m_wave = nullptr;
    std::map<int, QAction*> m_actions;
    QTimer* m_idle = nullptr;
    QPrinter* m_printer = nullptr;
};

// The live waveform display.
class CWaveFrame : public CWaveBaseFrame {
    Q_OBJECT
public:
    // The document, timer and host outlive the frame; firstInterval is the first offered
    // index of the interval box (from a timed SAMPLE).
    CWaveFrame(CWaveDoc& doc, WaveNameViewHost host, int firstInterval, QWidget* parent = nullptr);

    CWaveDoc& LiveDocument() const { return m_live; }
    QComboBox& IntervalBox() const { return *m_intervals; }
    // Asks 311 while sampling (Yes stops it), then whether to save unsaved samples; false
    // when the user keeps the window open. The window that holds the frame asks it once
    // before it closes; closing the frame itself asks nothing.
    bool QueryClose();
    // The interval box follows the document's interval.
    void OnWaveUpdate(const IWaveView* sender, const WaveUpdate& update) override;

protected:
    WaveCommandState OwnStateOf(int id) const override;
    void RunOwnCommand(int id) override;
    QWidget* MakeToolControl(int id) override;

private:
    void SyncIntervalBox();

    CWaveDoc& m_live;
    QComboBox* m_intervals = nullptr;
};

// The viewer of a saved waveform.
class CWaveViewerFrame : public CWaveBaseFrame {
    Q_OBJECT
public:
    explicit CWaveViewerFrame(CWaveViewerDoc& doc, QWidget* parent = nullptr);
    QLineEdit& IntervalText() const { return *m_interval; }

protected:
    QWidget* MakeToolControl(int id) override;
    WaveCommandState OwnStateOf(int id) const override {
        return {id == kCmdWaveViewerInterval, id == kCmdWaveViewerInterval};
    }

private:
    QLineEdit* m_interval = nullptr;
};
