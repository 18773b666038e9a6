/*
 * Lets script functions work on the waveform, list and connection test windows through the
 * IScriptWindows interface, so that their code needs no window type of the program. The calls that
 * act on a window as a whole take it as a parameter; the others carry plain rows, names, ports and
 * signals. The application reference is the only state.
 */
#pragma once

#include "scripting/script_windows.h"

// Only pointers and references to these types appear below, so their headers are left to the code
// that uses them.
class CConnectionTestDoc;
class CDocumentFrame;
class CPortListDoc;
class CTarvisApp;
class CWaveDoc;

// The program's waveform, pin status list and connection test windows as the script
// functions see them: the single documents of the application, their frames' commands run
// synchronously.
class CAppScriptWindows : public IScriptWindows {
public:
    explicit CAppScriptWindows(CTarvisApp& app) : m_app(app) {}

    bool IsOpen(Window window) override;
    void OpenByName(Window window, const std::string& name) override;
    void Close(Window window) override;
    void SendCommand(Window window, int command) override;

    bool IsSampling() override;
    void WaveAddPorts(const PortPtrList& ports) override;
    void WaveAddGroup(const std::string& name, const PortPtrList& members, int format) override;
    std::vector<std::string> WaveSignalNames() override;
    void WaveDeleteSignal(int row) override;
    int WaveSetInterval(int ms) override;
    int WaveGetInterval() override;
    void WaveStartSampling() override;
    void WaveStopSampling() override;

    void ListAddPorts(const PortPtrList& ports) override;
    void ListAddGroup(const std::string& name, const PortPtrList& members, int format) override;
    SignalPtrList ListSignals() override;
    std::shared_ptr<CPort> ListPortByIndex(int index) override;
    void ListRemoveSignals(const PortPtrList& ports, const SignalPtrList& groups) override;
    void ListRefreshValues() override;
    void ListExecuteSample() override;

    int RowCount() override;
    int NetCount() override;
    bool GetNetRows(int position, int& first, int& count) override;
    void SetCurSel(int row) override;
    std::string GetCellText(int row, int column) override;
    void SetCellText(int row, int column, const std::string& text) override;
    bool CanRunConnectionTest(int row) override;
    int InputWidth(int row) override;

private:
    // Nothing here stores the pointers these return, so a document closed between two script calls
    // leaves no stale pointer in this object.
    CDocumentFrame* Frame(Window window);
    CWaveDoc* Wave();
    CPortListDoc* List();
    CConnectionTestDoc* Test();

    // Not owned: the application must outlive this object.
    CTarvisApp& m_app;
};
