#pragma once

#include <map>
#include <string>
#include <vector>

#include "project/project.h"

// A port of a fake compiled BSDL.
struct FakePort {
    std::string pin;
    std::string port;
    int type = kPortInOut3;
    int controlCell = -1;
};

// What a fake compiled BSDL gives a device.
struct FakeBSDL {
    std::string entity;
    std::string package;
    int irLength = 8;
    std::uint32_t idCode = 0;
    std::vector<FakePort> ports;
};

// An engine over a table of fake compiled BSDL files; the chain check answers as told.
class FakeEngine : public IProjectEngine {
public:
    FakeEngine();

    bool ConnectProjectDevices(const DevicePtrList& devices, int& irLength) override;
    bool AttachDeviceBSDL(const std::shared_ptr<CDevice>& device) override;
    bool ExecuteSample(const PortPtrList& ports) override;

    std::map<std::string, FakeBSDL> files;
    bool chainMatches = true;
    int measuredIRLength = 0;
    int connectCalls = 0;
    std::vector<std::string> attachRequests;
    std::vector<std::size_t> samples;
};

// Records what the project asks of the application.
class FakeHost : public IProjectHost {
public:
    ProjectOptions GetOptions() const override { return options; }
    void SetOptions(const ProjectOptions& o) override {
        options = o;
        ++setOptionsCalls;
    }
    bool IsProbeProgramRunning() const override { return programRunning; }
    void SetClockByName(const std::string& text) override { clocks.push_back(text); }
    void ExecuteTimedSample() override { ++timedSamples; }
    void CloseSingleDocuments() override { ++closeDocuments; }
    void RebuildScriptGroups() override { ++scriptGroupRebuilds; }

    ProjectOptions options;
    int setOptionsCalls = 0;
    bool programRunning = false;
    std::vector<std::string> clocks;
    int timedSamples = 0;
    int closeDocuments = 0;
    int scriptGroupRebuilds = 0;
};

// A project held by a shared pointer (as the project view holds it) with the fakes set.
struct ProjectFixture {
    ProjectFixture();

    FakeEngine engine;
    FakeHost host;
    std::shared_ptr<CProject> project;

    // A new device given a fake BSDL file, with its ports; the project's AllPorts rebuilt.
    std::shared_ptr<CDevice> AddDeviceWith(const std::string& file);
    std::shared_ptr<CPort> Port(int device, const std::string& pin) const;
};

// Three parts: CHIPA (TDO, TDI, A0..A3 sharing control cell 10), CHIPB (B0..B2), CHIPC
// (C0, C1).
inline constexpr const char* kChipA = "chipa.cbs";
inline constexpr const char* kChipB = "chipb.cbs";
inline constexpr const char* kChipC = "chipc.cbs";
