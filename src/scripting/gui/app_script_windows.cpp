/*
 * Carries script calls to the waveform, pin status list and connection test windows. Each call
 * finds its frame anew through Frame and then asks it for the document, so no pointer is held
 * between calls that a closed window could leave dangling. When the window is not there, commands
 * do nothing and queries return null, false, zero or an empty value, which a script cannot tell
 * from a real empty result. Opening goes through the project view instead, by name.
 */
#include "scripting/gui/app_script_windows.h"

#include "app/main_frame.h"
#include "app/project_view.h"
#include "app/tarvis_app.h"
#include "conntest/connection_test.h"
#include "conntest/connection_test_doc.h"
#include "pin_status/port_list.h"
#include "pin_status/port_list_doc.h"
#include "waveform/wave_doc.h"
#include "waveform/wave_view_pattern.h"

namespace {

DocumentKindId KindOf(IScriptWindows::Window window) {
    switch (window) {
        case IScriptWindows::Window::Wave:
            return DocumentKindId::Waveform;
        case IScriptWindows::Window::PortList:
            return DocumentKindId::PinStatusList;
        case IScriptWindows::Window::ConnectionTest:
            // Leaves the switch for the return below, so every path yields a value; a window kind
            // added without a case would also be taken for the connection test.
            break;
    }
    return DocumentKindId::ConnectionTest;
}

}  // namespace

CDocumentFrame* CAppScriptWindows::Frame(Window window) {
    // The null result covers a program without its main frame, and the callers below treat it like
    // a closed window.
    if (!m_app.GetMainFrame())
        return nullptr;
    return m_app.GetDocument(KindOf(window), false);
}

CWaveDoc* CAppScriptWindows::Wave() {
    CDocumentFrame* frame = Frame(Window::Wave);
    // Null has two causes here: no frame, or a frame that gives no waveform document. List and
    // Test work the same way.
    return frame ? frame->LiveWaveDocument() : nullptr;
}

CPortListDoc* CAppScriptWindows::List() {
    CDocumentFrame* frame = Frame(Window::PortList);
    return frame ? frame->PortListDocument() : nullptr;
}

CConnectionTestDoc* CAppScriptWindows::Test() {
    CDocumentFrame* frame = Frame(Window::ConnectionTest);
    return frame ? frame->ConnectionTestDocument() : nullptr;
}

// Judges by the document and not by the frame, whereas Close and SendCommand need the frame alone.
bool CAppScriptWindows::IsOpen(Window window) {
    if (window == Window::Wave)
        return Wave() != nullptr;
    if (window == Window::PortList)
        return List() != nullptr;
    return Test() != nullptr;
}

void CAppScriptWindows::OpenByName(Window window, const std::string& name) {
    // Checked here because this call does not pass through Frame, which makes the same test for
    // the others.
    if (!m_app.GetMainFrame())
        return;
    if (window == Window::Wave)
        m_app.View().OpenWaveformByName(name);
    else if (window == Window::PortList)
        m_app.View().OpenPinStatusListByName(name);
    else
        m_app.View().OpenConnectionTestByName(name);
}

void CAppScriptWindows::Close(Window window) {
    if (CDocumentFrame* frame = Frame(window))
        frame->close();
}

void CAppScriptWindows::SendCommand(Window window, int command) {
    if (CDocumentFrame* frame = Frame(window))
        frame->RunCommand(command);
}

bool CAppScriptWindows::IsSampling() {
    CWaveDoc* doc = Wave();
    return doc && doc->IsSampling();
}

void CAppScriptWindows::WaveAddPorts(const PortPtrList& ports) {
    if (CWaveDoc* doc = Wave())
        doc->AddPorts(ports);
}

void CAppScriptWindows::WaveAddGroup(const std::string& name, const PortPtrList& members,
                                     int format) {
    if (CWaveDoc* doc = Wave())
        doc->AddGroup(name, members, format);
}

std::vector<std::string> CAppScriptWindows::WaveSignalNames() {
    std::vector<std::string> names;
    CWaveDoc* doc = Wave();
    // A document may have no pattern, so an empty result means no window, no pattern or no
    // signals. The names keep the pattern's order.
    if (doc && doc->GetPattern())
        for (const auto& signal : doc->GetPattern()->GetSignals())
            names.push_back(signal->GetName());
    return names;
}

void CAppScriptWindows::WaveDeleteSignal(int row) {
    if (CWaveDoc* doc = Wave())
        doc->DeleteSignal(row);
}

int CAppScriptWindows::WaveSetInterval(int ms) {
    CWaveDoc* doc = Wave();
    // A negative interval is raised to 0 before the conversion to unsigned, where -1 would become
    // 4294967295. The result is what the document's SetInterval returns, not the requested value.
    return doc ? static_cast<int>(doc->SetInterval(static_cast<std::uint32_t>(std::max(ms, 0))))
               : 0;
}

int CAppScriptWindows::WaveGetInterval() {
    CWaveDoc* doc = Wave();
    return doc ? static_cast<int>(doc->GetInterval()) : 0;
}

void CAppScriptWindows::WaveStartSampling() {
    if (CWaveDoc* doc = Wave())
        doc->OnStartSampling();
}

void CAppScriptWindows::WaveStopSampling() {
    if (CWaveDoc* doc = Wave())
        doc->OnStopSampling();
}

void CAppScriptWindows::ListAddPorts(const PortPtrList& ports) {
    if (CPortListDoc* doc = List())
        doc->AddPorts(ports);
}

void CAppScriptWindows::ListAddGroup(const std::string& name, const PortPtrList& members,
                                     int format) {
    if (CPortListDoc* doc = List())
        doc->AddGroup(name, members, format);
}

SignalPtrList CAppScriptWindows::ListSignals() {
    CPortListDoc* doc = List();
    return doc ? doc->GetSignals() : SignalPtrList{};
}

std::shared_ptr<CPort> CAppScriptWindows::ListPortByIndex(int index) {
    CPortListDoc* doc = List();
    // Both the document and its port list are tested before the index is passed on, so null also
    // stands for a missing list.
    return doc && doc->GetPortList() ? doc->GetPortList()->GetPortByIndex(index) : nullptr;
}

void CAppScriptWindows::ListRemoveSignals(const PortPtrList& ports, const SignalPtrList& groups) {
    if (CPortListDoc* doc = List())
        doc->RemoveSignals(ports, groups);
}

void CAppScriptWindows::ListRefreshValues() {
    if (CPortListDoc* doc = List())
        doc->RefreshValues();
}

void CAppScriptWindows::ListExecuteSample() {
    if (CPortListDoc* doc = List())
        doc->ExecuteSample();
}

int CAppScriptWindows::RowCount() {
    CConnectionTestDoc* test = Test();
    return test ? test->GetRowCount() : 0;
}

int CAppScriptWindows::NetCount() {
    CConnectionTestDoc* test = Test();
    // The document can exist without a connection test. The zero then also keeps loops over the
    // nets, such as the one in InputWidth, from running.
    if (!test || !test->GetConnectionTest())
        return 0;
    return test->GetConnectionTest()->GetNets().GetCount();
}

bool CAppScriptWindows::GetNetRows(int position, int& first, int& count) {
    CConnectionTestDoc* test = Test();
    // Without a window the call returns false and leaves first and count as they were, so callers
    // must test the result before reading them.
    return test && test->GetNetRows(position, first, count);
}

void CAppScriptWindows::SetCurSel(int row) {
    if (CConnectionTestDoc* test = Test())
        test->SetCurSel(row);
}

std::string CAppScriptWindows::GetCellText(int row, int column) {
    CConnectionTestDoc* test = Test();
    return test ? test->GetCellText(row, column) : std::string();
}

void CAppScriptWindows::SetCellText(int row, int column, const std::string& text) {
    if (CConnectionTestDoc* test = Test())
        test->SetCellText(row, column, text);
}

bool CAppScriptWindows::CanRunConnectionTest(int row) {
    CConnectionTestDoc* test = Test();
    return test && test->CanRunConnectionTest(row);
}

// Finds the net whose rows include the given row and returns the pin count of its input; 0 when no
// net holds the row.
int CAppScriptWindows::InputWidth(int row) {
    CConnectionTestDoc* test = Test();
    if (!test || !test->GetConnectionTest())
        return 0;
    const int nets = NetCount();
    for (int position = 1; position <= nets; ++position) {
        int first = 0, count = 0;
        // The order matters: the range is compared only after GetNetRows has filled it. A net with
        // first 4 and count 3 covers rows 4 to 6, so row 7 moves on to the next net.
        if (!GetNetRows(position, first, count) || row < first || row >= first + count)
            continue;
        // Positions count from 1 for GetNetRows but from 0 for GetAt, so position 1 is the net at
        // index 0.
        const auto net = test->GetConnectionTest()->GetNets().GetAt(position - 1);
        return net ? net->m_input.m_pinCount : 0;
    }
    return 0;
}
