#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/listeners.h"
#include "waveform/sampling_interval.h"
#include "waveform/sampling_timer.h"
#include "waveform/wave_base_doc.h"
#include "waveform/wave_project.h"

class Archive;

// What the live waveform document needs of the program around it.
class IWaveDocHost {
public:
    virtual ~IWaveDocHost() = default;
    // The probe link reports a connection.
    virtual bool IsProbeConnected() const = 0;
    // The project tree shows the project's modified mark.
    virtual void RefreshProjectLabel() = 0;
    // The Save As dialog proposing the name (with the .kxw extension); nothing on Cancel.
    virtual std::optional<std::filesystem::path> ChooseSaveFile(const std::string& name) = 0;
    // The port picker over the project's ports and groups: the chosen ports (the members of
    // the chosen groups among them) and the chosen groups; false on Cancel.
    virtual bool PickSignals(IWaveProject& project, PortPtrList& ports, SignalPtrList& groups) = 0;
    // False when the program has no port picker: Add is then disabled.
    virtual bool CanPickSignals() const { return true; }
    // The document closes: the project view forgets its current waveform pattern.
    virtual void ForgetWavePattern() = 0;
};

// The live waveform display's document: samples the pattern's ports periodically into the
// ring, stops when a SAMPLE fails or the chain cannot keep up, edits the pattern's rows while
// no sampling runs and writes .kxw files. User-interface thread only; nothing is locked.
class CWaveDoc : public CWaveBaseDoc,
                 public CDeviceDeleteEventListener,
                 public CChangeChainEventListener,
                 public CChangeNameEventListener {
public:
    // Registers with the project's devices; none of the arguments is owned, all outlive the
    // document.
    CWaveDoc(std::shared_ptr<IWaveProject> project, IWaveDocHost& host, ISamplingTimer& timer,
             MonotonicClock clock = std::chrono::steady_clock::now);
    ~CWaveDoc() override;

    // Unregisters from the project and its pattern. Does not stop sampling: the frame does.
    void OnCloseDocument();

    virtual void SetPattern(const std::shared_ptr<CWaveViewPattern>& pattern);

    // The interval box: the first offered table index (from a timed SAMPLE) and the entry it
    // selects. Setting the first index selects the 100 ms entry when it is offered, else the
    // first entry.
    void SetFirstIntervalIndex(int first);
    int GetFirstIntervalIndex() const { return m_firstInterval; }
    int GetSelectedIntervalEntry() const { return m_selectedEntry; }
    // The interval the box selects.
    virtual std::uint32_t GetInterval() const;
    // Rounds ms up to an offered interval and makes it the interval (asking before samples
    // are cleared); the interval in force afterwards.
    virtual std::uint32_t SetInterval(std::uint32_t ms);
    // The user chose a box entry.
    void OnSpecifyInterval(int entry);

    // Enable rules of the document's commands.
    bool CanAddSignals() const { return !m_sampling && m_host.CanPickSignals(); }
    bool CanStartSampling() const;
    bool CanStopSampling() const { return m_host.IsProbeConnected() && m_sampling; }
    bool CanSpecifyInterval() const { return !m_sampling && m_host.IsProbeConnected(); }
    bool CanSaveWaveform() const { return HasSamples(); }

    void OnStartSampling();
    void OnStopSampling();
    // One tick of the timer. Nothing after a stop, nor while a sample is under way (the
    // probe link pumps events while it waits).
    void OnSampleOnce();
    std::uint32_t GetOverrunCount() const { return m_overrun.Count(); }

    // Row edits; each asks before held samples are cleared and does nothing on No.
    void OnAddSignals();
    bool AddPorts(const PortPtrList& ports);
    // A group of ports already in the pattern; false when the pattern refuses it.
    bool AddGroup(const std::string& name, const PortPtrList& members, int format);
    void DeleteSignal(int row);
    // A drop from the project tree: the ports, then each group with its members. Nothing is
    // added when the user keeps the samples.
    bool DropSignals(const PortPtrList& ports, const SignalPtrList& groups);

    // Save Waveform: asks before sampling stops, then the Save As dialog. True when written.
    bool OnSaveWaveform();
    // The framework's save: to the document's file while it exists and is writable, else
    // through Save As.
    bool DoFileSave();
    // Before a document with unsaved samples closes: the question whether to save them. Yes
    // saves (DoFileSave), No discards, Cancel keeps the document open. False on Cancel and
    // when the save failed or was cancelled.
    bool SaveModified();
    const std::filesystem::path& GetPathName() const { return m_path; }
    // The .kxw record: magic, version 1, pattern, samples, interval. Storing only.
    void Serialize(Archive& ar);

    void OnDeviceDelete(CDevice* device) override;
    void OnChangeChain(CDevice*) override {}
    void OnChangeName(CNamedTreeItem* item, const std::string& newName) override;

private:
    // Asks 309 when samples are held; false when the user keeps them.
    bool ConfirmClear() const;
    void MarkProjectModified();
    void StopTimer();
    void OnRowsMoved() override;
    bool SaveAs();
    bool WriteFile(const std::filesystem::path& path);
    void AfterPortsAdded(int firstRow, int count);

    std::weak_ptr<IWaveProject> m_project;
    IWaveDocHost& m_host;
    ISamplingTimer& m_timer;
    MonotonicClock m_clock;
    COverrunRule m_overrun;
    bool m_inSample = false;
    int m_firstInterval = 0;
    int m_selectedEntry = 0;
    std::filesystem::path m_path;
};
