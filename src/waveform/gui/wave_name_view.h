#pragma once

#include <QFont>
#include <QString>
#include <QWidget>

#include <functional>

#include "model/port.h"
#include "model/signal.h"
#include "waveform/gui/wave_base_view.h"
#include "waveform/gui/wave_commands.h"

class CWaveDoc;

// The name column of both waveform windows: one name per row, aligned with the wave pane,
// with the selection, row moves and the group notation; a tooltip lists a group's members.
class CWaveBaseNameView : public QWidget, public CWaveBaseView {
    Q_OBJECT
public:
    CWaveBaseNameView(CWaveBaseDoc& doc, QWidget* parent = nullptr);

    int SelectedRow() const { return m_selected; }
    // Selects the row at a point of the pane (-1 outside the rows).
    void SelectAt(int y);

    virtual WaveCommandState StateOf(int id) const;
    virtual void RunCommand(int id);
    // The tooltip's text at a point: a group's member names, each followed by ", ", the last
    // character cut; empty for a pin or outside the rows.
    QString TooltipAt(int y) const;
    // The context menu's entries in order, after the removals of the selection and state.
    virtual std::vector<int> MenuCommands() const;
    // The rows from the top row to endRow (exclusive); printing shows no selection.
    void PaintTo(QPainter& p, int endRow, bool printing, const QFont& font);
    const QFont& PaneFont() const { return m_font; }

Q_SIGNALS:
    void WheelLines(int lines);
    // A context menu entry that the frame handles (Add).
    void CommandRequested(int id);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool event(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

    void InvalidateAll() override { update(); }
    void InvalidateRows(int firstRow, int count) override;
    void SetSelected(int row) { m_selected = row; }

private:
    int m_selected = -1;
    QFont m_font;
};

// What the live name column needs of the program: the project tree's drag lists and the
// group dialog.
struct WaveNameViewHost {
    // The ports and groups being dragged from the project tree.
    std::function<PortPtrList()> dragPorts;
    std::function<SignalPtrList()> dragGroups;
    std::function<void()> clearDragPorts;
    // The group dialog over the pattern's ports: name, members (most significant first) and
    // notation; false on Cancel.
    std::function<bool(const PortPtrList& ports, std::string& name, PortPtrList& members,
                       int& format)>
        makeGroup;
};

// The live display's name column: delete, create group, drops from the project tree.
class CWaveNameView : public CWaveBaseNameView {
    Q_OBJECT
public:
    CWaveNameView(CWaveDoc& doc, WaveNameViewHost host, QWidget* parent = nullptr);

    WaveCommandState StateOf(int id) const override;
    void RunCommand(int id) override;
    std::vector<int> MenuCommands() const override;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void OnPortsAdded(int row) override { RowsAppended(row); }
    void OnGroupAdded(int row) override { RowsAppended(row); }
    void OnSignalDeleted(int row) override;

private:
    void RowsAppended(int row);
    bool AcceptsDrop() const;

    CWaveDoc& m_doc;
    WaveNameViewHost m_host;
};

// The viewer's name column.
class CWaveViewerNameView : public CWaveBaseNameView {
    Q_OBJECT
public:
    using CWaveBaseNameView::CWaveBaseNameView;
};
