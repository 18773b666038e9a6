/*
 * Keeps the shown list, a snapshot of pin values and a change mark per row, and passes edits to
 * the list and then to the views as hints. A run writes the view's entries into the ports, walks
 * the rows to collect ports and save values, calls the engine, and compares the ports with the
 * snapshot. Snapshot and marks are indexed by row number, not by port, so they have meaning only
 * for the row order they were taken in.
 */
#include "pin_status/port_list_doc.h"

#include <algorithm>

#include "base/messages.h"
#include "base/string_table.h"
#include "engine/jtag/jtag_manager.h"
#include "model/device.h"
#include "pin_status/pin_status_ids.h"
#include "pin_status/port_list.h"

namespace {

// GetSignals returns a reference, so the empty result needs an object that outlives the call.
const SignalPtrList kNoRows;

bool IsOfBypassedDevice(const CPort& port) {
    // A port whose device is gone counts as bypassed, which keeps it out of the scans.
    const std::shared_ptr<CDevice> device = port.LockDevice();
    return !device || device->IsBypass();
}

}  // namespace

CPortListDoc::CPortListDoc(IPortListDocHost& host) : m_host(host) {
    SetTitle();
}

CPortListDoc::~CPortListDoc() {
    // Views may be gone already; only the registrations are undone.
    m_views.clear();
    // A document closed earlier has neither, so the host is not told a second time.
    if (m_open || m_list)
        OnCloseDocument();
}

void CPortListDoc::AddView(IPortListView* view) {
    if (view && std::find(m_views.begin(), m_views.end(), view) == m_views.end())
        m_views.push_back(view);
}

void CPortListDoc::RemoveView(IPortListView* view) {
    std::erase(m_views, view);
}

bool CPortListDoc::OnNewDocument() {
    m_host.AddDeviceListeners(this, this);
    m_open = true;
    return true;
}

void CPortListDoc::OnCloseDocument() {
    m_host.ClearShownPortList();
    m_host.RemoveDeviceListeners(this, this);
    m_open = false;
    if (m_list)
        m_list->RemoveChangeNameListener(this);
    m_list.reset();
    m_runPorts.clear();
    for (IPortListView* view : m_views) view->DetachAllRows();
    m_previous.inputs.clear();
    m_previous.outputs.clear();
    m_changed.clear();
}

void CPortListDoc::SetPortList(const std::shared_ptr<CPortList>& list) {
    // The old list must drop its pointer to this document before the document lets go of the list.
    if (m_list)
        m_list->RemoveChangeNameListener(this);
    m_list = list;
    if (m_list)
        m_list->AddChangeNameListener(this);
    SetTitle();
    RefreshSnapshot();
    UpdateAllViews(kPortListHintValues);
}

void CPortListDoc::SetTitle() {
    m_title = LoadString(kIdsPinStatusList);
    if (m_list)
        m_title += " - " + m_list->GetName();
    for (IPortListView* view : m_views) view->OnTitleChanged(m_title);
}

void CPortListDoc::OnChangeName(CNamedTreeItem* item, const std::string&) {
    if (item == m_list.get())
        SetTitle();
}

void CPortListDoc::MoveSignalUp() {
    IPortListView* view = View();
    if (!m_list || !view)
        return;
    const int row = view->GetSelectedRow();
    if (row <= 0 || row >= m_list->GetSignalCount())
        return;
    m_list->MoveSignalUp(row);
    UpdateAllViews(kPortListHintRows);
    view->SelectRow(row - 1);
    MarkProjectModified();
    // The saved values and marks still follow the old row order; a new snapshot replaces them and
    // clears the marks.
    RefreshSnapshot();
}

void CPortListDoc::MoveSignalDown() {
    IPortListView* view = View();
    if (!m_list || !view)
        return;
    const int row = view->GetSelectedRow();
    // No selection (-1) and the last row are turned away: of 5 rows, row 4 cannot move, as 4 + 1
    // is not below 5.
    if (row < 0 || row + 1 >= m_list->GetSignalCount())
        return;
    m_list->MoveSignalDown(row);
    UpdateAllViews(kPortListHintRows);
    view->SelectRow(row + 1);
    MarkProjectModified();
    RefreshSnapshot();
}

int CPortListDoc::GetSignalCount() const {
    return m_list ? m_list->GetSignalCount() : 0;
}

void CPortListDoc::AddPortsByDialog() {
    if (!m_list)
        return;
    PortPickRequest request;
    request.linkControlCells = true;
    request.source = m_host.GetAllPortsList();
    request.groups = m_host.GetProjectSignals();
    if (!request.source)
        return;
    const std::optional<PortPickResult> picked = m_host.PickPorts(request);
    if (!picked)
        return;
    // The members of checked groups are among the selected ports, so the ports enter the list
    // before the groups made of them.
    AddPorts(picked->selectedPorts);
    for (const auto& signal : picked->checkedGroups) {
        const auto* group = dynamic_cast<const CGroup*>(signal.get());
        if (group)
            AddGroup(group->GetName(), m_host.GetPortsOfGroup(*group), group->GetFormat());
    }
}

void CPortListDoc::DeletePortsByDialog() {
    if (!m_list)
        return;
    PortPickRequest request;
    // The picker takes its mode from the title: text containing "Delete" makes it choose rows to
    // remove, so rewording this string can change what it does.
    request.title = LoadString(kIdsDeletePorts);
    request.linkControlCells = true;
    // The picker offers a copy of the ports: its tree refers to the ports, not to this list.
    request.source = std::make_shared<CPortList>(m_list->GetName());
    request.source->AddPorts(m_list->GetPorts());
    for (const auto& row : m_list->GetSignals())
        if (row->IsGroup())
            request.groups.push_back(row);
    const std::optional<PortPickResult> picked = m_host.PickPorts(request);
    if (picked)
        RemoveSignals(picked->selectedPorts, picked->checkedGroups);
}

void CPortListDoc::RemoveSignals(const PortPtrList& ports, const SignalPtrList& groups) {
    if (!m_list)
        return;
    const int before = m_list->GetSignalCount();
    // Views let go of the rows before the list drops them, first for groups, then for ports; the
    // rows hint at the end is sent even if nothing was removed.
    for (IPortListView* view : m_views) view->DetachGroupRows(groups);
    m_list->RemoveGroups(groups);
    for (IPortListView* view : m_views) view->DetachPortRows(ports);
    m_list->RemovePorts(ports);
    // An unchanged count means nothing was removed, so the project stays unmarked and the change
    // marks survive.
    if (m_list->GetSignalCount() != before) {
        MarkProjectModified();
        RefreshSnapshot();
    }
    UpdateAllViews(kPortListHintRows);
}

void CPortListDoc::AddPorts(const PortPtrList& ports) {
    if (!m_list)
        return;
    const int before = m_list->GetSignalCount();
    m_list->AddPorts(ports);
    // Registering again reaches devices that joined the project after OnNewDocument.
    if (!ports.empty())
        m_host.AddDeviceListeners(this, this);
    if (m_list->GetSignalCount() != before) {
        MarkProjectModified();
        RefreshSnapshot();
    }
    UpdateAllViews(kPortListHintRows);
    if (IPortListView* view = View())
        view->ShowLastRow();
}

void CPortListDoc::AddGroup(const std::string& name, const PortPtrList& members, int format) {
    if (!m_list)
        return;
    // A group added is an edit of the project like any other row.
    const bool added = m_list->AddGroup(name, members, format);
    UpdateAllViews(kPortListHintRows);
    if (added)
        MarkProjectModified();
}

void CPortListDoc::SetGroupFormat(int row, int format) {
    if (!m_list || row < 0 || row >= m_list->GetSignalCount())
        return;
    const auto* group =
        dynamic_cast<const CGroup*>(m_list->GetSignals()[static_cast<std::size_t>(row)].get());
    if (!group)
        return;
    // Read before SetGroupFormat, since group points at the row which that call changes.
    const bool changes = group->GetFormat() != format;
    m_list->SetGroupFormat(row, format);
    UpdateAllViews(kPortListHintRows);
    if (changes)
        MarkProjectModified();
}

const SignalPtrList& CPortListDoc::GetSignals() const {
    return m_list ? m_list->GetSignals() : kNoRows;
}

void CPortListDoc::RefreshValues() {
    UpdateAllViews(kPortListHintValues);
}

void CPortListDoc::ExecuteSample() {
    Run(false);
}

void CPortListDoc::ExecuteExtest() {
    Run(true);
}

// After a failure m_previous already holds the values from before the failed run, while m_changed
// still describes the last comparison.
void CPortListDoc::Run(bool extest) {
    if (!RunScan(extest)) {
        std::string text = LoadString(extest ? kIdsExtestFailed : kIdsSampleFailed);
        if (const std::string why = m_host.JtagManager().GetMessage(); !why.empty())
            text += '\n' + why;
        ShowWarning(text);
        return;
    }
    MarkChangedValues();
    UpdateAllViews(kPortListHintValues);
}

bool CPortListDoc::RunScan(bool extest) {
    // Entries go into the ports before the snapshot, so they are not mistaken for results: an
    // output edited from 0 to 1 is saved as 1 and marked only if the run changes it.
    if (IPortListView* view = View())
        view->ApplyEditsToPorts();
    // The ports collected and the snapshot taken in one walk of the rows.
    WalkPinRows(&m_runPorts, 0, &m_previous);
    IJTAGManager& engine = m_host.JtagManager();
    return extest ? engine.ExecuteEXTEST(m_runPorts, m_runPorts)
                  : engine.ExecuteSAMPLE(m_runPorts, true);
}

void CPortListDoc::CollectPorts(PortPtrList& out) const {
    // Starting at the current size appends: what out held before stays in front.
    WalkPinRows(&out, out.size(), nullptr);
}

void CPortListDoc::SavePreviousValues() {
    WalkPinRows(nullptr, 0, &m_previous);
}

// Reuses out in place. With A, B, C held, at = 0 and rows giving A, D, entry 0 stays, entry 1
// becomes D, at ends as 2 and C is cut.
void CPortListDoc::WalkPinRows(PortPtrList* out, std::size_t at, Snapshot* save) const {
    const SignalPtrList& rows = GetSignals();
    // Sized by the full row count, group rows included, so that a row number is the index.
    if (save) {
        save->inputs.assign(rows.size(), kPinNoValue);
        save->outputs.assign(rows.size(), kPinNoValue);
    }
    // Ports of one device mostly stand together: its bypass setting is looked up once.
    const CPort* lastChecked = nullptr;
    bool lastBypassed = false;
    for (std::size_t row = 0; row < rows.size(); ++row) {
        const std::shared_ptr<CPort>* port = PortOfPinRow(*rows[row]);
        if (!port)
            continue;
        // Saved before the bypass test: the row of a bypassed device would otherwise keep "no
        // value" and look changed in MarkChangedValues.
        if (save) {
            save->inputs[row] = (*port)->GetInputValue();
            save->outputs[row] = (*port)->GetOutputValue();
        }
        if (!out)
            continue;
        // The remembered answer holds only while neighbouring ports share a device; a change of
        // device looks it up again.
        if (!lastChecked || !(*port)->HasSameDevice(*lastChecked)) {
            lastChecked = port->get();
            lastBypassed = IsOfBypassedDevice(**port);
        }
        if (lastBypassed)
            continue;
        // An entry that holds the port already is left alone: no reference count moves.
        if (at < out->size()) {
            if ((*out)[at] != *port)
                (*out)[at] = *port;
        } else {
            out->push_back(*port);
        }
        ++at;
    }
    if (out)
        out->resize(std::min(at, out->size()));
}

void CPortListDoc::MarkChangedValues() {
    const SignalPtrList& rows = GetSignals();
    // Group rows and pin rows naming no port stay unmarked.
    m_changed.assign(rows.size(), false);
    for (std::size_t row = 0; row < rows.size(); ++row) {
        const std::shared_ptr<CPort>* found = PortOfPinRow(*rows[row]);
        if (!found)
            continue;
        const CPort& port = **found;
        PINVALUE input, output;
        GetPreviousValues(static_cast<int>(row), input, output);
        const bool inputChanged = port.GetInputValue() != input;
        const bool outputChanged = port.GetOutputValue() != output;
        // The port type decides which value counts: a kPortOut3 row whose input went from 0 to 1
        // with the same output stays unmarked, while a kPortInOut row is marked.
        switch (port.GetType()) {
            case kPortIn:
                m_changed[row] = inputChanged;
                break;
            case kPortOut:
            case kPortOut3:
                m_changed[row] = outputChanged;
                break;
            case kPortInOut:
            case kPortInOut3:
                m_changed[row] = inputChanged || outputChanged;
                break;
            default:
                break;
        }
    }
}

void CPortListDoc::GetPreviousValues(int row, PINVALUE& input, PINVALUE& output) const {
    if (row < 0 || static_cast<std::size_t>(row) >= m_previous.inputs.size()) {
        input = output = kPinLow;
        return;
    }
    input = m_previous.inputs[static_cast<std::size_t>(row)];
    output = m_previous.outputs[static_cast<std::size_t>(row)];
}

bool CPortListDoc::IsValueChanged(int row) const {
    return row >= 0 && static_cast<std::size_t>(row) < m_changed.size() &&
           m_changed[static_cast<std::size_t>(row)];
}

void CPortListDoc::OnDeviceDeleted(CDevice* device) {
    if (m_list) {
        // Gathered as shared pointers first: RemovePorts changes the list being walked, and the
        // copies keep the ports alive while the views detach.
        PortPtrList owned;
        for (const auto& row : m_list->GetSignals()) {
            const std::shared_ptr<CPort>* port = PortOfPinRow(*row);
            if (port && (*port)->IsOwnedBy(device))
                owned.push_back(*port);
        }
        for (IPortListView* view : m_views) view->DetachPortRows(owned);
        m_list->RemovePorts(owned);
    }
    UpdateAllViews(kPortListHintRows);
}

const std::shared_ptr<CPort>* CPortListDoc::PortOfPinRow(const CSignal& row) const {
    if (row.IsGroup())
        return nullptr;
    const int index = static_cast<const CPin&>(row).GetPortIndex();
    const PortPtrList& ports = m_list->GetPorts();
    if (index < 0 || static_cast<std::size_t>(index) >= ports.size())
        return nullptr;
    // Points into the list's own port vector, so it must not be kept across a change of the ports.
    return &ports[static_cast<std::size_t>(index)];
}

void CPortListDoc::UpdateAllViews(int hint) {
    // With no list shown the views receive a null list.
    for (IPortListView* view : m_views) view->OnUpdate(hint, m_list.get());
}

// Comparing the ports with values saved a moment earlier finds no difference, so this clears the
// marks and sizes them to the rows.
void CPortListDoc::RefreshSnapshot() {
    SavePreviousValues();
    MarkChangedValues();
}
