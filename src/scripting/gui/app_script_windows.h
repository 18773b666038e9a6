#pragma once

#include "scripting/script_windows.h"

class CDocumentFrame;
class CPortListDoc;
class CTarvisApp;
class CWaveDoc;

// The program's waveform and pin status list windows as the script functions see them: the
// single documents of the application, their frames' commands run synchronously. The
// connection test window is not a document kind of the program yet; it counts as closed.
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

    int RowCount() override { return 0; }
    int NetCount() override { return 0; }
    bool GetNetRows(int, int&, int&) override { return false; }
    void SetCurSel(int) override {}
    std::string GetCellText(int, int) override { return {}; }
    void SetCellText(int, int, const std::string&) override {}
    bool CanRunConnectionTest(int) override { return false; }
    int InputWidth(int) override { return 0; }

private:
    CDocumentFrame* Frame(Window window);
    CWaveDoc* Wave();
    CPortListDoc* List();

    CTarvisApp& m_app;
};
