#pragma once

#include <memory>
#include <string>

#include "conntest/connection_test_view.h"
#include "model/listeners.h"
#include "model/signal.h"

class CConnectionTest;
class CNetElementList;

// The document of the connection test window: holds the shown test, keeps the title in step
// with its name, rebuilds the rows when a device is deleted, and is the one place through
// which the window and the scripts change the test: read the view's selection, run the test's
// operation, update the view, select the row again, mark the project modified. It stores
// nothing itself. User-interface thread only.
class CConnectionTestDoc : public CDeviceDeleteEventListener,
                           public CChangeChainEventListener,
                           public CChangeNameEventListener {
public:
    // The host must outlive the document.
    explicit CConnectionTestDoc(IConnectionTestDocHost& host);
    ~CConnectionTestDoc() override;
    CConnectionTestDoc(const CConnectionTestDoc&) = delete;
    CConnectionTestDoc& operator=(const CConnectionTestDoc&) = delete;

    // The view is not owned; null detaches it.
    void SetView(IConnectionTestView* view) { m_view = view; }

    // Registers the device listeners with the current project.
    bool OnNewDocument();
    // Tells the project view that no test is shown, unregisters everywhere and drops the test.
    void OnCloseDocument();

    void SetConnectionTest(const std::shared_ptr<CConnectionTest>& test);
    std::shared_ptr<CConnectionTest> GetConnectionTest() const { return m_test; }
    int GetRowCount() const;
    // The text a cell of the display row shows; empty beyond the rows.
    std::string GetCellText(int row, int column) const;
    // The view selects the row.
    void SetCurSel(int row) {
        if (m_view)
            m_view->SetCurSel(row);
    }
    // "Connection Test", then " - " and the test's name while a test is held.
    void SetTitle();
    const std::string& GetTitle() const { return m_title; }
    void UpdateAllRows();

    // Files, with the path a file dialog gave.
    // Reads the net list into the test; one that cannot be opened leaves the test as it was.
    void ReloadNetList(const std::string& path);
    bool SaveNetList(const std::string& path);
    bool SaveResults(const std::string& path);

    // The test operations on the view's selection.
    void CreateOutputPatternsAutomatically();
    bool CanCreateOutputPatternsAutomatically(int row) const;
    bool LearnExpectedValues();
    bool CanLearnExpectedValues(int row) const;
    bool RunConnectionTest();
    bool CanRunConnectionTest(int row) const;
    bool SetCellText(int row, int column, const std::string& text);
    // After the group manager changed the test's groups (changed: the table was edited).
    void RebuildAfterGroupEdit(bool changed);
    void MoveNetUp();
    void MoveNetDown();
    bool CanMoveNetUp(int row) const;
    bool CanMoveNetDown(int row) const;
    void DeleteNet();
    void AddNet();
    void AddOutputPattern();
    void DeleteOutputPattern();
    bool CanEditPinList(int row) const;
    void DisplayHex();
    void DisplayBinary();
    bool CanDisplayHex(int row, int column) const;
    bool CanDisplayBinary(int row, int column) const;
    void ShowNames(int mode);
    bool CanShowPortNames(int row, int column) const;
    bool CanShowPinNames(int row, int column) const;
    // Dropped tokens on the cell under the view's last drop point.
    void DropPins(const std::string& text);
    std::string GetOutputPinLabels(int row) const;
    std::string GetInputPinLabels(int row) const;
    SignalPtrList GetPinListSignals(bool forOutput);
    SignalPtrList GetPinListSignalsOfRow(bool forOutput);
    CNetElementList* GetOutputPinList() const;
    void SetPinListFromDialog(bool forOutput, const SignalPtrList& chosen, int nameMode);
    bool GetNetRows(int n, int& first, int& count) const;

    void OnDeviceDelete(CDevice* device) override;
    void OnChangeChain(CDevice*) override {}
    void OnChangeName(CNamedTreeItem* item, const std::string& newName) override;

private:
    int CurSel() const { return m_view ? m_view->GetCurSel() : -1; }
    int CurColumn() const { return m_view ? m_view->GetCurColumn() : -1; }
    void UpdateAllViews(int hint);
    // Update the view, select the row, and mark the project modified when asked.
    void After(int row, bool markModified);

    IConnectionTestDocHost& m_host;
    IConnectionTestView* m_view = nullptr;
    std::shared_ptr<CConnectionTest> m_test;
    std::string m_title;
    bool m_listening = false;
};
