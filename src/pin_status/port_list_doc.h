#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "model/listeners.h"
#include "model/pin_value.h"
#include "model/port.h"
#include "model/signal.h"
#include "pin_status/port_list_view.h"

class CPortList;

// The document of the pin status list window: shows one list, runs SAMPLE and EXTEST over
// the ports of its pin rows, marks the rows a run changed, writes the list as CSV and follows
// the project (a deleted device's ports leave, a renamed list renames the window). It stores
// nothing itself: lists live in the project. User-interface thread only.
class CPortListDoc : public CDeviceDeleteEventListener,
                     public CChangeChainEventListener,
                     public CChangeNameEventListener {
public:
    // The host must outlive the document.
    explicit CPortListDoc(IPortListDocHost& host);
    // Closes the document when OnCloseDocument was not called, without telling the views.
    ~CPortListDoc() override;
    CPortListDoc(const CPortListDoc&) = delete;
    CPortListDoc& operator=(const CPortListDoc&) = delete;

    // Views are not owned; the first one added is "the view" the document asks for entries
    // and the selection.
    void AddView(IPortListView* view);
    void RemoveView(IPortListView* view);

    // Registers the document with every device of the current project.
    virtual bool OnNewDocument();
    // Tells the project view that no list is shown, unregisters everywhere, lets the views
    // forget their rows and drops the list.
    virtual void OnCloseDocument();

    virtual void SetPortList(const std::shared_ptr<CPortList>& list);
    virtual std::shared_ptr<CPortList> GetPortList() const { return m_list; }
    // "Pin Status List", then " - " and the list's name when a list is shown.
    virtual void SetTitle();
    const std::string& GetTitle() const { return m_title; }

    // Move the view's selected row and select it where it went.
    virtual void MoveSignalUp();
    virtual void MoveSignalDown();
    virtual int GetSignalCount() const;
    virtual void AddPortsByDialog();
    virtual void DeletePortsByDialog();
    virtual void RemoveSignals(const PortPtrList& ports, const SignalPtrList& groups);
    virtual void AddPorts(const PortPtrList& ports);
    // Both mark the project modified.
    virtual void AddGroup(const std::string& name, const PortPtrList& members, int format);
    virtual void SetGroupFormat(int row, int format);
    virtual const SignalPtrList& GetSignals() const;
    // The project's modified mark and label (check marks edited in the view).
    void MarkProjectModified() { m_host.MarkProjectModified(); }
    virtual void RefreshValues();

    // Writes one line per row (no header, CR LF). False, after the file error message, when
    // the file cannot be written; nothing is written then.
    virtual bool SaveCsv(const std::filesystem::path& path);
    // SAMPLE and EXTEST over the pin rows' ports; a failure shows 2093 / 2094, with the
    // engine's reason when it has one, and keeps the marks of the last successful run.
    virtual void ExecuteSample();
    virtual void ExecuteExtest();

    // The ports of the pin rows, in row order, without those of bypassed devices.
    virtual void CollectPorts(PortPtrList& out) const;
    virtual void SavePreviousValues();
    virtual void MarkChangedValues();
    // 0 and 0 for a row at or beyond the kept count.
    virtual void GetPreviousValues(int row, PINVALUE& input, PINVALUE& output) const;
    virtual bool IsValueChanged(int row) const;

    // What a group row shows: "DISABLE", "TRUE" or "FALSE"; the output value ("-" for a group
    // of inputs) and the input value in its notation; the members' pin names, each followed
    // by a blank.
    struct GroupTexts {
        std::string state, output, input, members;
    };
    GroupTexts GetGroupTexts(const CGroup& group) const;
    // "DISABLE" for an input-only port, else "TRUE" or "FALSE" by its check mark.
    static const char* PinStateText(const CPort& port);

    virtual std::string FormatCsvPinRow(const CPort& port) const;
    virtual std::string FormatCsvGroupRow(const CGroup& group) const;

    void OnDeviceDelete(CDevice* device) override { OnDeviceDeleted(device); }
    void OnChangeChain(CDevice*) override {}
    void OnChangeName(CNamedTreeItem* item, const std::string& newName) override;
    virtual void OnDeviceDeleted(CDevice* device);

private:
    IPortListView* View() const { return m_views.empty() ? nullptr : m_views.front(); }
    void UpdateAllViews(int hint);
    void RefreshSnapshot();
    // The list's port of a pin row; null for a group row and an index naming no port. Only
    // with a list shown.
    const std::shared_ptr<CPort>* PortOfPinRow(const CSignal& row) const;
    // Each row's input and output value before the last run; 3 (no value) for group rows.
    struct Snapshot {
        std::vector<PINVALUE> inputs, outputs;
    };
    // One walk of the pin rows: with out, CollectPorts writing from position at on (what is
    // left after the last is cut); with save, SavePreviousValues into it.
    void WalkPinRows(PortPtrList* out, std::size_t at, Snapshot* save) const;
    // A run with its failure text and, on success, the marks and hint 2.
    void Run(bool extest);
    // Runs one scan over the collected ports; false when the engine failed.
    bool RunScan(bool extest);
    // One status byte per port of the list: (value << 4) | direction, with the output or
    // the input values.
    std::vector<CPinStatus> StatusBytes(bool output) const;

    IPortListDocHost& m_host;
    std::vector<IPortListView*> m_views;
    std::shared_ptr<CPortList> m_list;
    std::string m_title;
    Snapshot m_previous;
    std::vector<bool> m_changed;
    // The ports of the last run, kept so that the next run moves no reference count for the
    // ports it shares with it.
    PortPtrList m_runPorts;
    bool m_open = false;
};
