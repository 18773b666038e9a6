#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/document_kind.h"
#include "pin_status/gui/port_list_window_host.h"

class CPortListDoc;
class CPortListView;
class QToolBar;

// The Pin Status List window: its toolbar and commands (SAMPLE, EXTEST after the
// confirmation, add, delete, move, CSV export, group notation) over the document and its
// view. Commands reach it from the registry while it is active (scripts too) or through
// RunCommand directly.
class CPortListFrame : public CDocumentFrame {
    Q_OBJECT
public:
    CPortListFrame(CDocumentKind& kind, std::unique_ptr<CPortListWindowHost> host,
                   QWidget* parent = nullptr);
    ~CPortListFrame() override;

    bool HandlesCommand(int id) const override;
    CommandState CommandStateOf(int id) const override;
    void RunCommand(int id) override;
    // Runs the command when it is enabled; false otherwise.
    bool Execute(int id);

    void SetPortList(const std::shared_ptr<CPortList>& list) override;
    void UpdateAllViews() override;

    // The context menu's commands for the selection, in menu order (0 a separator).
    std::vector<int> ContextCommands() const;
    // The proposed path with ".csv" added unless it ends so (any case).
    static std::string WithCsvExtension(const std::string& path);

    CPortListDoc& Document() const { return *m_doc; }
    CPortListDoc* PortListDocument() override { return m_doc.get(); }
    CPortListView& View() const { return *m_view; }
    QToolBar& ToolBar() const { return *m_toolbar; }

protected:
    // The document closes with the window: the project view shows no list any more.
    void closeEvent(QCloseEvent* event) override;

private:
    void ConfirmAndRunExtest();
    void ExportCsv();
    // The Create Group dialog over the list's ports; OK adds the group.
    void CreateGroup();
    void UpdateToolBar();
    bool IsGroupRowIn(int format) const;

    std::unique_ptr<CPortListWindowHost> m_host;
    std::unique_ptr<CPortListDoc> m_doc;
    CPortListView* m_view;
    QToolBar* m_toolbar;
};
