#pragma once

#include <filesystem>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "conntest/connection_test_host.h"
#include "engine/probe/probe_list.h"
#include "model/board.h"
#include "model/listeners.h"
#include "model/signal.h"
#include "project/project_services.h"
#include "waveform/wave_project.h"

class Archive;
class CConnectionTest;
class CPortList;
class CScript;
class CWaveViewPattern;

using PortListPtrList = std::vector<std::shared_ptr<CPortList>>;
using WavePatternPtrList = std::vector<std::shared_ptr<CWaveViewPattern>>;
using ConnectionTestPtrList = std::vector<std::shared_ptr<CConnectionTest>>;
using ScriptPtrList = std::vector<std::shared_ptr<CScript>>;

// How a project file load ended.
enum class ProjectLoadResult {
    Loaded,      // the whole file was read; the project is not modified
    Incomplete,  // a device's BSDL could not be attached: what came before it was kept
    Failed,      // unreadable, truncated or corrupt: the project is as it was
};

// How a save ended.
enum class ProjectSaveResult {
    Saved,
    Declined,  // the project is incomplete and the user kept the file it came from
    Failed,    // the file could not be written; the old file is whole
};

// The project: an engineer's board, its chain, the lists, patterns, groups, scripts and
// connection tests made for it, and the project file. Held by std::shared_ptr (it hands out
// pointers to itself as the owner of its waveform patterns). Used on the UI thread only.
//
// Model operations mark the project modified themselves; the consistency and
// name-propagation operations do not.
class CProject : public CDeviceDeleteEventListener,
                 public IWaveProject,
                 public std::enable_shared_from_this<CProject> {
public:
    CProject();
    ~CProject() override;
    CProject(const CProject&) = delete;
    CProject& operator=(const CProject&) = delete;

    // The engine and the application; either may be null (then the operations that need
    // them fail or skip what they would do). Not owned.
    void SetServices(IProjectEngine* engine, IProjectHost* host);
    IProjectEngine* GetEngine() const { return m_engine; }
    bool ExecuteSample(const PortPtrList& ports) override {
        return m_engine && m_engine->ExecuteSample(ports);
    }
    IProjectHost* GetHost() const { return m_host; }

    // Project file. Every failure is reported here (message 2086 for a file that cannot be
    // read, 2200 for a damaged one, 2101 for a device whose BSDL cannot be attached; a save
    // that fails shows 2025). A successful save clears the modified mark, a failed or
    // declined one keeps it. Loading adds to what the project holds.
    virtual ProjectLoadResult LoadFromFile(const std::filesystem::path& path);
    // As LoadFromFile over the bytes of a file; source names it in messages.
    ProjectLoadResult LoadFromBytes(std::vector<std::uint8_t> bytes,
                                    const std::filesystem::path& source);
    virtual ProjectSaveResult SaveToFile(const std::filesystem::path& path);
    // The project record, version 5 written, versions 1 to 5 read (any other is a read
    // error). Reading adds to what the project holds; a read error leaves the project partly
    // filled (LoadFromFile undoes that).
    virtual void Serialize(Archive& ar);
    // True after a load that ended at a device whose BSDL could not be attached.
    bool IsIncomplete() const { return m_incomplete; }

    // Name, probe and modified flag.
    virtual std::string GetName() const { return m_name; }
    virtual void SetName(const std::string& name);
    virtual CProbe& GetProbe() { return m_probe; }
    virtual void SetProbeSerial(const std::string& serial);
    virtual void SetProbeClockText(const std::string& text);
    virtual void ResetProbe();
    virtual bool IsModified() const { return m_modified; }
    virtual void ClearModified() { m_modified = false; }
    void SetModified() override { m_modified = true; }

    // Waveform patterns.
    virtual std::shared_ptr<CWaveViewPattern> FindWavePattern(
        const CWaveViewPattern* pattern) const;
    virtual std::shared_ptr<CWaveViewPattern> NewWavePattern();
    virtual void RemoveWavePattern(const std::shared_ptr<CWaveViewPattern>& pattern);
    virtual WavePatternPtrList& GetWavePatterns() { return m_wavePatterns; }
    virtual void RenameWavePattern(CWaveViewPattern* pattern, const std::string& name);
    virtual void RemoveAllWavePatterns();

    // Pin status lists.
    virtual std::shared_ptr<CPortList> FindPortList(const CPortList* list) const;
    virtual std::shared_ptr<CPortList> NewPortList();
    virtual PortListPtrList& GetPortLists() { return m_portLists; }
    virtual void RenamePortList(CPortList* list, const std::string& name);
    virtual void RemovePortList(const std::shared_ptr<CPortList>& list);
    // Empties every list; the lists stay and the project is not marked modified.
    virtual void ClearAllPortLists();
    virtual void RemoveAllPortLists();

    // "AllPorts": every port of every device in chain order.
    std::shared_ptr<CPortList> GetAllPortsList() override;
    virtual void RebuildAllPortsList();
    // Appends to out the ports of the same device with the same control cell as port that
    // out does not hold yet; true when this call appended any.
    virtual bool CollectPortsSharingControlCell(const std::shared_ptr<CPort>& port,
                                                PortPtrList& out);

    // Devices.
    virtual std::shared_ptr<CDevice> AddDevice();
    virtual CBoard& GetBoard() { return m_board; }
    virtual const CBoard& GetBoard() const { return m_board; }
    virtual int GetDeviceCount() const;
    virtual std::shared_ptr<CDevice> FindDevice(const CDevice* device) const;
    virtual void RemoveDevice(const std::shared_ptr<CDevice>& device);
    virtual void MoveDevice(const std::shared_ptr<CDevice>& device, bool down);
    virtual void RemoveDevicePortsFromList(const std::shared_ptr<CPortList>& list, CDevice* device);
    void AddDeleteListenerToDevices(CDeviceDeleteEventListener* listener) override;
    void RemoveDeleteListenerFromDevices(CDeviceDeleteEventListener* listener) override;
    void AddChainListenerToDevices(CChangeChainEventListener* listener) override;
    void RemoveChainListenerFromDevices(CChangeChainEventListener* listener) override;

    // Consistency with the connected chain.
    virtual bool IsConsistencyPassed() const { return m_consistencyPassed; }
    virtual void SetConsistencyPassed(const bool& passed);
    virtual bool RunConsistencyTest(const bool& showMessage);
    // Takes over the devices of a chain detection (project order, numbered, with ports).
    virtual void SetDetectedDevices(const DevicePtrList& devices, const int& irLength);
    virtual void RemoveAllDevices();

    // Port groups and names.
    virtual void AddGroup(const std::string& name, const PortPtrList& members, int format);
    virtual void ReplaceGroup(const std::string& name, const PortPtrList& members, int format,
                              int position);
    virtual std::shared_ptr<CSignal> CreateGroup(const std::string& name,
                                                 const PortPtrList& members, int format);
    virtual int IndexOfPort(const CPort* port);
    virtual int IndexOfPortPtr(const std::shared_ptr<CPort>& port);
    SignalPtrList& GetSignals() override { return m_signals; }
    virtual std::shared_ptr<CSignal> FindSignal(const CSignal* signal) const;
    virtual void RemoveSignal(const std::shared_ptr<CSignal>& signal);
    std::shared_ptr<CPort> GetPortAt(int index) override;
    // Rebuilds every group of the list from its member texts against the current ports;
    // a group naming a port that is gone is dropped with message 2102.
    virtual void ResolveSignals(SignalPtrList& signals);
    virtual void RefreshSignals();
    virtual void RenameReferenceInGroups(const std::string& oldA, const std::string& newA,
                                         const std::string& oldB, const std::string& newB);
    virtual void RefreshSignalNamesOfDevice(CDevice* device);
    virtual void RefreshSignalNamesInWavePatterns(CDevice* device);
    // The device's reference name replaces the one in force before in every connection
    // test, so a second rename follows the first.
    virtual void PropagateReferenceName(CDevice* device);
    virtual void RefreshConnectionTestTexts();

    // Scripts.
    virtual bool AddScript(const std::string& path);
    virtual void RemoveScript(const CScript* script);
    virtual ScriptPtrList& GetScripts() { return m_scripts; }

    virtual std::shared_ptr<CPort> FindPortByReference(const std::string& reference,
                                                       const std::string& name) const;

    // Connection tests.
    virtual bool AddConnectionTest(const std::string& netListPath);
    virtual std::shared_ptr<CConnectionTest> FindConnectionTest(const CConnectionTest* test) const;
    virtual std::shared_ptr<CConnectionTest> FindConnectionTestByPath(
        const std::string& path) const;
    virtual std::shared_ptr<CConnectionTest> NewConnectionTest();
    virtual ConnectionTestPtrList& GetConnectionTests() { return m_connectionTests; }
    virtual void RenameConnectionTest(CConnectionTest* test, const std::string& name);
    virtual void RemoveConnectionTest(const std::shared_ptr<CConnectionTest>& test);

    void OnDeviceDelete(CDevice* device) override;

    // False (and nothing changes) when another device already has the name; "" returns the
    // device to its default name. Neither marks the project nor propagates the name.
    bool SetDeviceReferenceName(const std::shared_ptr<CDevice>& device, const std::string& name);
    // Reads a port name definition file onto the device's ports. A file that cannot be read
    // is shown (not quiet) or handed back in errorText (quiet); names that do not fit restore
    // every BSDL name (the device's own messages 2040, 2077). When a name changed, the device
    // uses the file, the project is marked and the names in lists, patterns, groups and
    // connection tests follow, except in the test whose load reads the file (loading; its
    // texts are read with the new names). False when the file was not applied.
    bool LoadPortAliasFile(const std::shared_ptr<CDevice>& device,
                           const std::filesystem::path& path, bool quiet, std::string* errorText,
                           const CConnectionTest* loading = nullptr);

private:
    // RefreshConnectionTestTexts for every test but that one.
    void RefreshConnectionTestTextsExcept(const CConnectionTest* except);
    struct Snapshot;
    Snapshot TakeSnapshot() const;
    void Restore(const Snapshot& snapshot);
    // Reads the devices; false when one's BSDL could not be attached (reading ends there).
    bool ReadDevices(Archive& ar);
    // True when the bytes read whole, to their end, into a project of their own that looks
    // no description up, without a message.
    bool ReadsWhole(const std::vector<std::uint8_t>& bytes) const;
    // Registers the stored script paths; the ones registered already are skipped with one
    // message for all.
    void ReadScripts(Archive& ar, int codePage);
    void WriteDevices(Archive& ar);
    std::shared_ptr<CPin> MakeMember(const std::shared_ptr<CPort>& port);

    bool m_modified = false;
    std::string m_name;
    CProbe m_probe;
    PortListPtrList m_portLists;
    WavePatternPtrList m_wavePatterns;
    CBoard m_board;
    int m_portListCounter = 0;
    int m_wavePatternCounter = 0;
    std::shared_ptr<CPortList> m_allPorts;
    bool m_consistencyPassed = false;
    SignalPtrList m_signals;
    ScriptPtrList m_scripts;
    ConnectionTestPtrList m_connectionTests;
    int m_connectionTestCounter = 0;

    // The project as its connection tests see it.
    class ConnectionTestHost : public IConnectionTestHost {
    public:
        explicit ConnectionTestHost(CProject& project) : m_project(project) {}
        const CBoard* GetBoard() const override { return &m_project.m_board; }
        const SignalPtrList& GetSignals() const override { return m_project.m_signals; }
        PortPtrList GetAllPorts() const override;
        std::shared_ptr<CPort> GetPortAt(int index) const override {
            return m_project.GetPortAt(index);
        }
        bool SetDeviceReferenceName(const std::shared_ptr<CDevice>& device,
                                    const std::string& name) override {
            return m_project.SetDeviceReferenceName(device, name);
        }
        bool LoadPortAliasFile(const std::shared_ptr<CDevice>& device,
                               const std::filesystem::path& path, std::string& errorText,
                               const CConnectionTest& loading) override {
            return m_project.LoadPortAliasFile(device, path, true, &errorText, &loading);
        }
        bool ExecuteEXTEST(const PortPtrList& drive, const PortPtrList& readBack) override {
            return m_project.m_engine && m_project.m_engine->ExecuteExtest(drive, readBack);
        }
        std::string LastScanMessage() const override {
            return m_project.m_engine ? m_project.m_engine->LastScanMessage() : std::string();
        }

    private:
        CProject& m_project;
    };

    ConnectionTestHost m_testHost{*this};
    bool m_incomplete = false;
    std::filesystem::path m_incompleteSource;
    // The folder of the project file being read: the stored tests' relative paths are in it.
    std::filesystem::path m_readFolder;
    // A project that only checks that a file reads whole: its devices get no ports.
    bool m_checkOnly = false;
    IProjectEngine* m_engine = nullptr;
    IProjectHost* m_host = nullptr;
};

// The name of a new project: the untitled-document text of the current language.
std::string UntitledProjectName();

// One SAMPLE over the ports, timed with a monotonic clock: the whole duration in
// milliseconds. No ports: no SAMPLE and 0. sampled, when given, tells whether the SAMPLE
// succeeded (true without ports).
int TimedSampleMilliseconds(IProjectEngine& engine, const PortPtrList& ports,
                            bool* sampled = nullptr);
