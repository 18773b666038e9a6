#include "scripting/gui/app_script_windows.h"

#include "app/main_frame.h"
#include "app/project_view.h"
#include "app/tarvis_app.h"
#include "conntest/connection_test.h"
#include "conntest/connection_test_doc.h"
#include "windows/conntest/ct_frame.h"
#include "windows/conntest/ct_list_model.h"
#include "windows/conntest/ct_view.h"
#include "windows/pin_status/gui/port_list_frame.h"
#include "windows/pin_status/port_list.h"
#include "windows/pin_status/port_list_doc.h"
#include "windows/waveform/gui/wave_frame.h"
#include "windows/waveform/wave_doc.h"
#include "windows/waveform/wave_view_pattern.h"

namespace {

DocumentKindId KindOf(IScriptWindows::Window window) {
    switch (window) {
        case IScriptWindows::Window::Wave:
            return DocumentKindId::Waveform;
        case IScriptWindows::Window::PortList:
            return DocumentKindId::PinStatusList;
        case IScriptWindows::Window::ConnectionTest:
            break;
    }
    return DocumentKindId::ConnectionTest;
}

}  // namespace

CDocumentFrame* CAppScriptWindows::Frame(Window window) {
    if (!m_app.GetMainFrame())
        return nullptr;
    return m_app.GetDocument(KindOf(window), false);
}

CWaveDoc* CAppScriptWindows::Wave() {
    CDocumentFrame* frame = Frame(Window::Wave);
    auto* wave = frame ? dynamic_cast<CWaveFrame*>(frame->widget()) : nullptr;
    return wave ? &wave->LiveDocument() : nullptr;
}

CPortListDoc* CAppScriptWindows::List() {
    auto* frame = dynamic_cast<CPortListFrame*>(Frame(Window::PortList));
    return frame ? &frame->Document() : nullptr;
}

CConnectionTestWindow* CAppScriptWindows::Test() {
    auto* frame = dynamic_cast<CConnectionTestFrame*>(Frame(Window::ConnectionTest));
    return frame ? &frame->Window() : nullptr;
}

bool CAppScriptWindows::IsOpen(Window window) {
    if (window == Window::Wave)
        return Wave() != nullptr;
    if (window == Window::PortList)
        return List() != nullptr;
    return Test() != nullptr;
}

void CAppScriptWindows::OpenByName(Window window, const std::string& name) {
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
    CConnectionTestWindow* test = Test();
    return test ? test->Document().GetRowCount() : 0;
}

int CAppScriptWindows::NetCount() {
    CConnectionTestWindow* test = Test();
    if (!test || !test->Document().GetConnectionTest())
        return 0;
    return test->Document().GetConnectionTest()->GetNets().GetCount();
}

bool CAppScriptWindows::GetNetRows(int position, int& first, int& count) {
    CConnectionTestWindow* test = Test();
    return test && test->Document().GetNetRows(position, first, count);
}

void CAppScriptWindows::SetCurSel(int row) {
    if (CConnectionTestWindow* test = Test())
        test->View().SetCurSel(row);
}

std::string CAppScriptWindows::GetCellText(int row, int column) {
    CConnectionTestWindow* test = Test();
    return test ? test->View().ListModel().CellText(row, column).toStdString() : std::string();
}

void CAppScriptWindows::SetCellText(int row, int column, const std::string& text) {
    if (CConnectionTestWindow* test = Test())
        test->Document().SetCellText(row, column, text);
}

bool CAppScriptWindows::CanRunConnectionTest(int row) {
    CConnectionTestWindow* test = Test();
    return test && test->Document().CanRunConnectionTest(row);
}

int CAppScriptWindows::InputWidth(int row) {
    CConnectionTestWindow* test = Test();
    if (!test || !test->Document().GetConnectionTest())
        return 0;
    const int nets = NetCount();
    for (int position = 1; position <= nets; ++position) {
        int first = 0, count = 0;
        if (!GetNetRows(position, first, count) || row < first || row >= first + count)
            continue;
        const auto net = test->Document().GetConnectionTest()->GetNets().GetAt(position - 1);
        return net ? net->m_input.m_pinCount : 0;
    }
    return 0;
}
