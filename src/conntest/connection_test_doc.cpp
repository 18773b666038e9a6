/*
 * Carries requests from the window to the held test and the results back to the view and the host.
 * An edit takes its row from the view, or the drop cell for dropped pins, calls the test, and ends
 * in After, which refreshes the view, restores the selection and may mark the project modified.
 * Some operations take the row by reference and move it, so the selection follows the edited net.
 * While no test is held, edits do nothing and queries answer false, zero, empty or null.
 * m_listening and m_test also record which registrations have to be undone at the end.
 */
#include "conntest/connection_test_doc.h"

#include "base/string_table.h"
#include "conntest/connection_test.h"
#include "conntest/ct_ids.h"

CConnectionTestDoc::CConnectionTestDoc(IConnectionTestDocHost& host) : m_host(host) {
    SetTitle();
}

// Undoes what is still registered, so that no listener list keeps a pointer to a dead document.
// After OnCloseDocument both conditions are false and nothing is left to do.
CConnectionTestDoc::~CConnectionTestDoc() {
    if (m_listening)
        m_host.RemoveDeviceListeners(this, this);
    if (m_test)
        m_test->RemoveChangeNameListener(this);
}

bool CConnectionTestDoc::OnNewDocument() {
    m_host.AddDeviceListeners(this, this);
    m_listening = true;
    return true;
}

// The name listener has to come off before the reset, while m_test still leads to the test. The
// final SetTitle then finds no test and gives the view the bare title.
void CConnectionTestDoc::OnCloseDocument() {
    m_host.ClearShownConnectionTest();
    m_host.RemoveDeviceListeners(this, this);
    m_listening = false;
    if (m_test) {
        m_test->RemoveChangeNameListener(this);
        m_test.reset();
    }
    SetTitle();
}

// Shows another test, or none when the pointer is null: the title then loses its name part and the
// view gets a null test with the new-test hint.
void CConnectionTestDoc::SetConnectionTest(const std::shared_ptr<CConnectionTest>& test) {
    if (m_test)
        m_test->RemoveChangeNameListener(this);
    // The old test has been unregistered by now. Once m_test is overwritten, this document has no
    // way left to reach it.
    m_test = test;
    if (m_test)
        m_test->AddChangeNameListener(this);
    // OnCloseDocument took the device listeners off, so a test shown after a close needs them
    // registered here. The flag makes the destructor remove them.
    m_host.AddDeviceListeners(this, this);
    m_listening = true;
    SetTitle();
    UpdateAllViews(kConnTestHintNewTest);
}

int CConnectionTestDoc::GetRowCount() const {
    return m_test ? m_test->GetTestPatterns().GetCount() : 0;
}

std::string CConnectionTestDoc::GetCellText(int row, int column) const {
    const auto shown = m_test ? m_test->GetTestPatterns().GetAt(row) : nullptr;
    if (!shown)
        return {};
    const CCTDataPattern& values = *shown->m_dataPattern;
    switch (column) {
        case kColumnNetNumber:
            // The ordinal and both pin lists appear on the first row of a net only. A net with
            // three patterns shows them once, and its other two rows leave these cells empty.
            return shown->m_firstOfNet ? std::to_string(shown->m_netOrdinal) : std::string();
        case kColumnOutputPins:
            return shown->m_firstOfNet ? shown->m_net->m_output.GetText() : std::string();
        case kColumnInputPins:
            return shown->m_firstOfNet ? shown->m_net->m_input.GetText() : std::string();
        case kColumnOutputValue:
            return values.m_output.GetText();
        case kColumnExpectedValue:
            return values.m_expected.GetText();
        case kColumnInputValue:
            return values.m_input.GetText();
        case kColumnResult:
            return values.m_result;
        default:
            return {};
    }
}

// Builds the title from the test's current name and pushes it to the view. It has to be called
// again whenever m_test or its name changes, as nothing else updates m_title.
void CConnectionTestDoc::SetTitle() {
    m_title = LoadString(kIdsConnectionTestTitle);
    if (m_test)
        m_title += " - " + m_test->GetName();
    if (m_view)
        m_view->OnTitleChanged(m_title);
}

void CConnectionTestDoc::UpdateAllViews(int hint) {
    if (m_view)
        m_view->OnUpdate(hint, m_test.get());
}

void CConnectionTestDoc::UpdateAllRows() {
    UpdateAllViews(kConnTestHintRows);
}

// Common end of the operations on a row. The row is the one the test left, which may differ from
// the one selected before.
void CConnectionTestDoc::After(int row, bool markModified) {
    // The view has to list the new rows before it selects one: it clamps the selection to its last
    // row, so the old list could cut off a newly added row.
    UpdateAllRows();
    if (m_view)
        m_view->SetCurSel(row);
    if (markModified)
        m_host.MarkProjectModified();
}

void CConnectionTestDoc::ReloadNetList(const std::string& path) {
    if (!m_test)
        return;
    // A net list that cannot be opened leaves the test as it was.
    if (!m_test->Reload(path) && !m_test->NetListOpened())
        return;
    // Reached also when Reload failed after opening the file, since the test may have changed by
    // then.
    UpdateAllRows();
    m_host.MarkProjectModified();
}

bool CConnectionTestDoc::SaveNetList(const std::string& path) {
    return m_test && m_test->Save(path, false);
}

bool CConnectionTestDoc::SaveResults(const std::string& path) {
    return m_test && m_test->SaveResults(path, false);
}

void CConnectionTestDoc::CreateOutputPatternsAutomatically() {
    if (!m_test)
        return;
    const int row = CurSel();
    // No selected row means all nets; otherwise the net of the selected row is meant.
    if (row == -1) {
        m_test->CreateOutputPatternsForAllNets();
    } else {
        m_test->CreateOutputPatternsAutomatically(row);
    }
    // The rows are rebuilt and the data flag is set here, before After lets the view read the
    // rows.
    m_test->Refresh();
    m_test->SetDataUpdated(true);
    After(row, true);
}

bool CConnectionTestDoc::CanCreateOutputPatternsAutomatically(int row) const {
    return m_test && m_test->CanCreateOutputPatterns(row);
}

bool CConnectionTestDoc::LearnExpectedValues() {
    if (!m_test)
        return false;
    const int row = CurSel();
    const bool learned = m_test->LearnExpectedValues(row, CurColumn());
    // The rows taken lost their verdicts, learned or not.
    After(row, learned);
    return learned;
}

bool CConnectionTestDoc::CanLearnExpectedValues(int row) const {
    return m_test && m_test->CanLearnExpectedValues(row);
}

bool CConnectionTestDoc::RunConnectionTest() {
    if (!m_test)
        return false;
    const int row = CurSel();
    const bool ran = m_test->RunTest(row, CurColumn());
    // The rows taken lost their verdicts, run or not.
    After(row, ran);
    return ran;
}

bool CConnectionTestDoc::CanRunConnectionTest(int row) const {
    return m_test && m_test->CanRunPattern(row);
}

bool CConnectionTestDoc::SetCellText(int row, int column, const std::string& text) {
    if (!m_test)
        return false;
    const bool result = m_test->SetCellText(row, column, text);
    After(row, true);
    return result;
}

void CConnectionTestDoc::RebuildAfterGroupEdit(bool changed) {
    if (!m_test)
        return;
    // Done even when the table was not edited; the flag decides only whether the test and the
    // project count as changed.
    m_test->Rebuild();
    if (changed)
        m_test->SetDataUpdated(true);
    UpdateAllRows();
    // The groups are stored in the project and the net list: an edit must not be lost.
    if (changed)
        m_host.MarkProjectModified();
}

void CConnectionTestDoc::MoveNetUp() {
    if (!m_test)
        return;
    // Not const: the test writes back where the selected row went. Row 3 of a net that passes a
    // two-row net above it comes back as 1.
    int row = CurSel();
    m_test->MoveNetUp(row);
    After(row, true);
}

void CConnectionTestDoc::MoveNetDown() {
    if (!m_test)
        return;
    int row = CurSel();
    m_test->MoveNetDown(row);
    After(row, true);
}

bool CConnectionTestDoc::CanMoveNetUp(int row) const {
    return m_test && m_test->CanMoveNetUp(row);
}

bool CConnectionTestDoc::CanMoveNetDown(int row) const {
    return m_test && m_test->CanMoveNetDown(row);
}

void CConnectionTestDoc::DeleteNet() {
    if (!m_test)
        return;
    int row = CurSel();
    m_test->DeleteNet(row);
    After(row, true);
}

void CConnectionTestDoc::AddNet() {
    if (!m_test)
        return;
    // With -1 the test sets this to the last row, so the new net ends up selected; a valid row
    // stays as it is.
    int row = CurSel();
    m_test->AddNet(row);
    After(row, true);
}

void CConnectionTestDoc::AddOutputPattern() {
    if (!m_test)
        return;
    const int row = CurSel();
    m_test->AddOutputPattern(row);
    After(row, true);
}

void CConnectionTestDoc::DeleteOutputPattern() {
    if (!m_test)
        return;
    int row = CurSel();
    m_test->DeleteOutputPattern(row);
    After(row, true);
}

bool CConnectionTestDoc::CanEditPinList(int row) const {
    return m_test && m_test->CanEditPinList(row);
}

void CConnectionTestDoc::DisplayHex() {
    if (!m_test)
        return;
    const int row = CurSel();
    m_test->DisplayHex(row, CurColumn());
    // A change of notation does not mark the project modified; the test keeps a flag of its own
    // for it.
    After(row, false);
}

void CConnectionTestDoc::DisplayBinary() {
    if (!m_test)
        return;
    const int row = CurSel();
    m_test->DisplayBinary(row, CurColumn());
    After(row, false);
}

bool CConnectionTestDoc::CanDisplayHex(int row, int column) const {
    return m_test && m_test->CanDisplayHex(row, column);
}

bool CConnectionTestDoc::CanDisplayBinary(int row, int column) const {
    return m_test && m_test->CanDisplayBinary(row, column);
}

void CConnectionTestDoc::ShowNames(int mode) {
    if (!m_test)
        return;
    const int row = CurSel();
    m_test->ShowNames(row, CurColumn(), mode);
    After(row, false);
}

bool CConnectionTestDoc::CanShowPortNames(int row, int column) const {
    return m_test && m_test->CanShowPortNames(row, column);
}

bool CConnectionTestDoc::CanShowPinNames(int row, int column) const {
    return m_test && m_test->CanShowPinNames(row, column);
}

void CConnectionTestDoc::DropPins(const std::string& text) {
    if (!m_test)
        return;
    // Stays -1 without a view, or when the drop hit no row. The test then adds a net and returns
    // its row here, which After selects.
    int row = -1;
    int column = -1;
    if (m_view)
        m_view->GetDropCell(row, column);
    m_test->DropPins(row, column, text);
    After(row, true);
}

std::string CConnectionTestDoc::GetOutputPinLabels(int row) const {
    return m_test ? m_test->GetOutputPinLabels(row) : std::string();
}

std::string CConnectionTestDoc::GetInputPinLabels(int row) const {
    return m_test ? m_test->GetInputPinLabels(row) : std::string();
}

SignalPtrList CConnectionTestDoc::GetPinListSignals(bool forOutput) {
    return m_test ? m_test->GetPinListSignals(forOutput) : SignalPtrList();
}

SignalPtrList CConnectionTestDoc::GetPinListSignalsOfRow(bool forOutput) {
    return m_test ? m_test->GetPinListSignalsOfRow(CurSel(), forOutput) : SignalPtrList();
}

// The pointer leads into a net the test owns, so it must not be kept beyond the deletion of that
// net or the release of the test.
CNetElementList* CConnectionTestDoc::GetOutputPinList() const {
    return m_test ? m_test->GetOutputPinList(CurSel()) : nullptr;
}

void CConnectionTestDoc::SetPinListFromDialog(bool forOutput, const SignalPtrList& chosen,
                                              int nameMode) {
    if (!m_test)
        return;
    const int row = CurSel();
    m_test->SetPinListFromDialog(row, forOutput, chosen, nameMode);
    After(row, true);
}

// Both results are zeroed first, so they are defined even when no test is held.
bool CConnectionTestDoc::GetNetRows(int n, int& first, int& count) const {
    first = 0;
    count = 0;
    return m_test && m_test->GetNetRows(n, first, count);
}

void CConnectionTestDoc::OnDeviceDelete(CDevice*) {
    if (!m_test)
        return;
    // Resolved again: the pins of the deleted device's ports go.
    m_test->Rebuild();
    UpdateAllRows();
}

// The arguments are not used: the title is read from the test, which must therefore already carry
// its new name when this is called.
void CConnectionTestDoc::OnChangeName(CNamedTreeItem*, const std::string&) {
    SetTitle();
}
