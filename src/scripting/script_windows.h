#pragma once

#include <memory>
#include <string>
#include <vector>

#include "model/port.h"
#include "model/signal.h"

// What the module's window functions need of the waveform, pin status list and connection
// test windows: the program's single documents of those kinds, their operations, and their
// frames' commands sent synchronously (so confirmations and file dialogs apply to scripts).
// The program implements it over its windows; without it every window counts as closed.
class IScriptWindows {
public:
    enum class Window { Wave, PortList, ConnectionTest };

    virtual ~IScriptWindows() = default;

    // The single document of the kind exists.
    virtual bool IsOpen(Window window) = 0;
    // Opens the window (its document made when needed) on the project's item of that name,
    // compared without case; a new item of that name when the project has none.
    virtual void OpenByName(Window window, const std::string& name) = 0;
    // The frame's close, as the user closes it (the frame may ask first).
    virtual void Close(Window window) = 0;
    // The command to the window's frame; returns when it is done.
    virtual void SendCommand(Window window, int command) = 0;

    // Waveform display.
    virtual bool IsSampling() = 0;
    virtual void WaveAddPorts(const PortPtrList& ports) = 0;
    virtual void WaveAddGroup(const std::string& name, const PortPtrList& members, int format) = 0;
    // The names of the pattern's signals, in row order.
    virtual std::vector<std::string> WaveSignalNames() = 0;
    virtual void WaveDeleteSignal(int row) = 0;
    // The interval the document took (ms).
    virtual int WaveSetInterval(int ms) = 0;
    virtual int WaveGetInterval() = 0;
    virtual void WaveStartSampling() = 0;
    virtual void WaveStopSampling() = 0;

    // Pin status list.
    virtual void ListAddPorts(const PortPtrList& ports) = 0;
    virtual void ListAddGroup(const std::string& name, const PortPtrList& members, int format) = 0;
    virtual SignalPtrList ListSignals() = 0;
    // The list's port at a pin's port index; empty outside the list.
    virtual std::shared_ptr<CPort> ListPortByIndex(int index) = 0;
    virtual void ListRemoveSignals(const PortPtrList& ports, const SignalPtrList& groups) = 0;
    virtual void ListRefreshValues() = 0;
    virtual void ListExecuteSample() = 0;

    // Connection test: nets by position from 1, rows of the window from 0, cell columns 2
    // outputs, 3 inputs, 4 output value, 5 expected value.
    virtual int RowCount() = 0;
    virtual int NetCount() = 0;
    // The net's first row and row count; false when there is no such net.
    virtual bool GetNetRows(int position, int& first, int& count) = 0;
    // The row the window's commands work on (-1: the whole test).
    virtual void SetCurSel(int row) = 0;
    virtual std::string GetCellText(int row, int column) = 0;
    // Parses the text as the user's entry would be.
    virtual void SetCellText(int row, int column, const std::string& text) = 0;
    virtual bool CanRunConnectionTest(int row) = 0;
    // The number of input pins of the row's net (the width of its expected values).
    virtual int InputWidth(int row) = 0;
};
