/*
 * Runs live sampling for a waveform pattern and guards the samples it collects. Each timer tick
 * goes through OnSampleOnce, which has the project sample the ports, appends the result to the
 * ring and its summary, checks for overruns and tells the views. Edits that would invalidate held
 * samples ask through ConfirmClear first, then change the pattern, clear the ring and send a hint,
 * in that order. The project is held weakly, so each use locks it and copes with its being gone.
 * Saving ends in WriteFile, which alone records the path and clears the modified flag after a
 * save.
 */
#include "waveform/wave_doc.h"

#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <system_error>

#include "base/archive.h"
#include "base/files.h"
#include "base/messages.h"
#include "base/string_table.h"
#include "waveform/wave_file.h"
#include "waveform/wave_string_ids.h"

namespace {

// The ports of a project group's members, through the project's port indexes.
PortPtrList PortsOfGroup(IWaveProject& project, const CSignal& signal) {
    PortPtrList ports;
    if (!signal.IsGroup())
        return ports;
    // The cast is valid only after the IsGroup test above. Pins whose index yields no port are
    // left out, so the list can be shorter than the group.
    for (const CPin& pin : static_cast<const CGroup&>(signal).GetPins())
        if (auto port = project.GetPortAt(pin.GetPortIndex()))
            ports.push_back(std::move(port));
    return ports;
}

}  // namespace

CWaveDoc::CWaveDoc(std::shared_ptr<IWaveProject> project, IWaveDocHost& host, ISamplingTimer& timer,
                   MonotonicClock clock)
    : m_project(project), m_host(host), m_timer(timer), m_clock(std::move(clock)) {
    // Index 0 selects entry 9, the 100 ms one, which agrees with the default m_interval.
    SetFirstIntervalIndex(0);
    m_pattern->AddChangeNameListener(this);
    SetTitle(m_pattern->GetName());
    if (project) {
        project->AddDeleteListenerToDevices(this);
        project->AddChainListenerToDevices(this);
    }
}

CWaveDoc::~CWaveDoc() {
    // The timer's callback captures this, so the timer is stopped before anything else is taken
    // down.
    StopTimer();
    OnCloseDocument();
}

void CWaveDoc::OnCloseDocument() {
    if (m_pattern)
        m_pattern->RemoveChangeNameListener(this);
    if (auto project = m_project.lock()) {
        m_host.ForgetWavePattern();
        project->RemoveDeleteListenerFromDevices(this);
        project->RemoveChainListenerFromDevices(this);
    }
    // With the pointer reset, a second call, such as the destructor's after the frame has closed
    // the document, skips the project part.
    m_project.reset();
}

void CWaveDoc::SetPattern(const std::shared_ptr<CWaveViewPattern>& pattern) {
    if (!pattern)
        return;
    // The old pattern may be shared and outlive this document, so it must not keep a pointer to
    // it.
    m_pattern->RemoveChangeNameListener(this);
    m_pattern = pattern;
    m_pattern->AddChangeNameListener(this);
    SetTitle(m_pattern->GetName());
    ClearSamples(true);
    UpdateAllViews(nullptr, {kWaveHintRebuild, 0, 0, m_pattern.get()});
}

void CWaveDoc::SetFirstIntervalIndex(int first) {
    m_firstInterval = std::clamp(first, 0, kLastIntervalIndex);
    // With first index 3 (40 ms) the entry is 6, and 3 + 6 = 9 is the 100 ms interval. With first
    // index 10 (200 ms) 100 is no longer offered, so entry 0 is taken. Only the box changes here;
    // m_interval stays as it was.
    m_selectedEntry = kSamplingIntervals[static_cast<std::size_t>(m_firstInterval)] <= 100
                          ? 9 - m_firstInterval
                          : 0;
}

std::uint32_t CWaveDoc::GetInterval() const {
    return kSamplingIntervals[static_cast<std::size_t>(m_firstInterval + m_selectedEntry)];
}

std::uint32_t CWaveDoc::SetInterval(std::uint32_t ms) {
    // With every interval offered, 250 ms rounds up to index 11, which is 300 ms.
    const int index = RoundedIntervalIndex(ms, m_firstInterval);
    const std::uint32_t interval = kSamplingIntervals[static_cast<std::size_t>(index)];
    if (index - m_firstInterval == m_selectedEntry)
        return interval;
    if (!ConfirmClear())
        return m_interval;
    ClearSamples(false);
    m_selectedEntry = index - m_firstInterval;
    m_interval = interval;
    UpdateAllViews(nullptr, {kWaveHintIntervalChanged});
    return interval;
}

void CWaveDoc::OnSpecifyInterval(int entry) {
    entry = std::clamp(entry, 0, kLastIntervalIndex - m_firstInterval);
    const std::uint32_t chosen =
        kSamplingIntervals[static_cast<std::size_t>(m_firstInterval + entry)];
    // Choosing the interval already in force only moves the box; the samples stay and nothing is
    // asked.
    if (chosen == m_interval) {
        m_selectedEntry = entry;
        return;
    }
    if (!ConfirmClear()) {
        // The box goes back to the interval in force; one below the offered ones shows as
        // the entry it rounds up to.
        m_selectedEntry = RoundedIntervalIndex(m_interval, m_firstInterval) - m_firstInterval;
        return;
    }
    m_selectedEntry = entry;
    m_interval = chosen;
    ClearSamples(false);
    UpdateAllViews(nullptr, {kWaveHintIntervalChanged});
}

bool CWaveDoc::CanStartSampling() const {
    return m_host.IsProbeConnected() && !m_sampling && !m_pattern->GetSignals().empty();
}

void CWaveDoc::OnStartSampling() {
    if (m_sampling)
        return;
    // SetFirstIntervalIndex can move the box without touching m_interval, so the two are brought
    // together before the timer starts. If this already cleared the samples, the question below is
    // not asked again.
    OnSpecifyInterval(m_selectedEntry);
    if (HasSamples()) {
        if (!ConfirmClear())
            return;
        ClearSamples(false);
        UpdateAllViews(nullptr, {kWaveHintSamplingStarted});
    }
    m_timer.Start(m_interval, [this] { OnSampleOnce(); });
    m_sampling = true;
    // Overruns of an earlier run must not count towards stopping this one.
    m_overrun.Reset();
}

void CWaveDoc::OnStopSampling() {
    StopTimer();
}

// Can be called when nothing is running. Clearing m_sampling is what makes OnSampleOnce drop a
// tick that arrives after the stop.
void CWaveDoc::StopTimer() {
    if (m_sampling)
        m_timer.Stop();
    m_sampling = false;
}

void CWaveDoc::OnSampleOnce() {
    // Read before the sample is taken, so the elapsed time covers the SAMPLE, the storing and the
    // summary update.
    const auto start = m_clock();
    if (!m_sampling || m_inSample)
        return;
    // ExecuteSample can let other events run, a further tick among them; the flag makes such a
    // nested call return at once. It is cleared on both the good and the failed path below.
    m_inSample = true;
    bool sampled = false;
    {
        auto project = m_project.lock();
        sampled = project && project->ExecuteSample(m_pattern->GetPorts());
        if (sampled) {
            // A result refused with invalid_argument ends sampling in the same way as a failed
            // SAMPLE.
            try {
                m_samples.AddOnetimeResult(m_pattern->GetPorts());
                m_summary.AddNewest(m_samples);
            } catch (const std::invalid_argument&) {
                sampled = false;
            }
        }
    }
    m_inSample = false;
    if (!sampled) {
        // Stopping comes before the message, so a tick that arrives while the message is open is
        // ignored.
        StopTimer();
        Messages().Show(LoadString(kIdsSamplingError), MessageKind::Error, MessageButtons::Ok,
                        MessageAnswer::Ok);
        return;
    }
    m_modified = true;
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(m_clock() - start).count();
    // A negative duration would turn into a huge unsigned value and count as an overrun, hence the
    // floor of 0.
    if (m_overrun.Check(m_interval,
                        static_cast<std::uint64_t>(std::max<std::int64_t>(0, elapsed)))) {
        StopTimer();
        Messages().Show(LoadString(kIdsSamplingOverrun), MessageKind::Plain, MessageButtons::Ok,
                        MessageAnswer::Ok);
    }
    // The sample that triggers the overrun stop is kept too, so the views are told of it as of the
    // others.
    UpdateAllViews(nullptr, {kWaveHintSampleAdded, static_cast<int>(m_samples.GetCount()) - 1});
}

bool CWaveDoc::ConfirmClear() const {
    if (!HasSamples())
        return true;
    return Messages().Show(LoadString(kIdsWaveformCleared), MessageKind::Question,
                           MessageButtons::YesNo, MessageAnswer::Yes) == MessageAnswer::Yes;
}

void CWaveDoc::MarkProjectModified() {
    if (auto project = m_project.lock()) {
        project->SetModified();
        m_host.RefreshProjectLabel();
    }
}

void CWaveDoc::OnRowsMoved() {
    MarkProjectModified();
}

void CWaveDoc::AfterPortsAdded(int firstRow, int count) {
    // The port count sets the sample size, so the ring is reset after the pattern has grown and
    // before a view draws from it.
    ClearSamples(true);
    UpdateAllViews(nullptr, {kWaveHintPortsAdded, firstRow, count});
    MarkProjectModified();
}

void CWaveDoc::OnAddSignals() {
    if (m_sampling || !ConfirmClear())
        return;
    auto project = m_project.lock();
    if (!project)
        return;
    PortPtrList ports;
    SignalPtrList groups;
    if (!m_host.PickSignals(*project, ports, groups))
        return;
    // The question was already asked above, so the pattern is changed directly instead of through
    // AddPorts, which would ask again. Ports go in before the groups because a group needs its
    // members in the pattern.
    if (!ports.empty()) {
        const int before = static_cast<int>(m_pattern->GetSignals().size());
        m_pattern->AddPorts(ports);
        AfterPortsAdded(before, static_cast<int>(m_pattern->GetSignals().size()) - before);
    }
    for (const auto& group : groups)
        if (group)
            AddGroup(group->GetName(), PortsOfGroup(*project, *group),
                     group->IsGroup() ? static_cast<const CGroup&>(*group).GetFormat() : kGroupHex);
}

bool CWaveDoc::AddPorts(const PortPtrList& ports) {
    if (!ConfirmClear())
        return false;
    const int before = static_cast<int>(m_pattern->GetSignals().size());
    m_pattern->AddPorts(ports);
    AfterPortsAdded(before, static_cast<int>(m_pattern->GetSignals().size()) - before);
    return true;
}

// A group adds a row but no port, so the sample size stays the same and the held samples are kept.
bool CWaveDoc::AddGroup(const std::string& name, const PortPtrList& members, int format) {
    if (!m_pattern->AddGroup(name, members, format))
        return false;
    UpdateAllViews(nullptr,
                   {kWaveHintGroupAdded, static_cast<int>(m_pattern->GetSignals().size()) - 1});
    MarkProjectModified();
    return true;
}

bool CWaveDoc::DropSignals(const PortPtrList& ports, const SignalPtrList& groups) {
    if (m_sampling)
        return false;
    // Groups alone raise no question. A group the pattern refuses does not change the result,
    // which is false only while sampling or when the user keeps the samples.
    if (!ports.empty() && !AddPorts(ports))
        return false;
    auto project = m_project.lock();
    if (!project)
        return true;
    for (const auto& group : groups)
        if (group && group->IsGroup())
            AddGroup(group->GetName(), PortsOfGroup(*project, *group),
                     static_cast<const CGroup&>(*group).GetFormat());
    return true;
}

void CWaveDoc::DeleteSignal(int row) {
    if (row < 0 || row >= static_cast<int>(m_pattern->GetSignals().size()))
        return;
    if (!ConfirmClear())
        return;
    // The row goes first, so that ClearSamples reads the reduced port count.
    m_pattern->RemoveSignalAt(row);
    ClearSamples(true);
    UpdateAllViews(nullptr, {kWaveHintSignalDeleted, row, 1});
    MarkProjectModified();
}

// Unlike DeleteSignal, this does not ask before clearing and does not mark the project modified.
void CWaveDoc::OnDeviceDelete(CDevice* device) {
    m_pattern->RemoveSignalsOfDevice(device);
    ClearSamples(true);
    UpdateAllViews(nullptr, {kWaveHintRebuild});
}

void CWaveDoc::OnChangeName(CNamedTreeItem* item, const std::string& newName) {
    if (item == m_pattern.get())
        SetTitle(newName);
}

bool CWaveDoc::OnSaveWaveform() {
    if (m_sampling) {
        if (Messages().Show(LoadString(kIdsSamplingStopped), MessageKind::Plain,
                            MessageButtons::YesNo, MessageAnswer::Yes) != MessageAnswer::Yes)
            return false;
        OnStopSampling();
    }
    const bool saved = SaveAs();
    // SaveAs leaves the bare pattern name as title on Cancel, and WriteFile sets the file's stem
    // on success; both are replaced here by the pattern's name.
    SetTitle(m_pattern->GetName());
    return saved;
}

bool CWaveDoc::DoFileSave() {
    // The access call tests write permission for the process's real user. A path that fails any of
    // these tests leads to the Save As dialog.
    if (!m_path.empty() && IsRegularFile(m_path) && ::access(m_path.c_str(), W_OK) == 0)
        return WriteFile(m_path);
    if (!SaveAs()) {
        SetTitle(m_pattern->GetName());
        return false;
    }
    return true;
}

bool CWaveDoc::SaveModified() {
    if (!m_modified)
        return true;
    std::string text = LoadString(kIdsAskToSave);
    const std::string name = m_path.empty() ? m_title : m_path.string();
    if (const auto at = text.find("%1"); at != std::string::npos)
        text.replace(at, 2, name);
    switch (Messages().Show(text, MessageKind::Question, MessageButtons::YesNoCancel,
                            MessageAnswer::Yes)) {
        case MessageAnswer::Yes:
            return DoFileSave();
        case MessageAnswer::No:
            return true;
        // Cancel and any other answer keep the document open.
        default:
            return false;
    }
}

bool CWaveDoc::SaveAs() {
    // The dialog proposes the pattern's name as it is.
    m_title = m_pattern->GetName();
    const auto path = m_host.ChooseSaveFile(m_title);
    if (!path)
        return false;
    return WriteFile(*path);
}

bool CWaveDoc::WriteFile(const std::filesystem::path& path) {
    Archive ar;
    Serialize(ar);
    std::error_code ec;
    if (!WriteFileAtomic(path, ar.Bytes(), ec)) {
        ShowError(CannotWriteMessage(path.string(), ec));
        return false;
    }
    // Reached only after a successful write, so a failed save keeps the old path and the modified
    // flag, and SaveModified will ask again.
    m_path = path;
    m_modified = false;
    SetTitle(path.stem().string());
    return true;
}

void CWaveDoc::Serialize(Archive& ar) {
    if (!ar.IsStoring())
        return;
    // The order of these writes is the file layout, so a reader must take the fields in the same
    // order.
    ar.WriteString(kWaveFileMagic);
    ar.WriteDword(kWaveFileVersion);
    m_pattern->Serialize(ar, nullptr);
    m_samples.Serialize(ar);
    ar.WriteDword(m_interval);
}
