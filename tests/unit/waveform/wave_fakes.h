#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "project/project_services.h"
#include "waveform/sampling_timer.h"
#include "waveform/wave_doc.h"

// Test doubles of the live waveform document's surroundings, without a test framework, so
// that benchmarks use them too.

// A timer driven by the test: Fire() is one tick.
class ManualTimer : public ISamplingTimer {
public:
    void Start(std::uint32_t intervalMs, std::function<void()> tick) override {
        interval = intervalMs;
        m_tick = std::move(tick);
        running = true;
        ++starts;
    }
    void Stop() override {
        running = false;
        ++stops;
    }
    // A tick, also one that was under way when the timer stopped.
    void Fire() {
        if (m_tick)
            m_tick();
    }

    std::uint32_t interval = 0;
    bool running = false;
    int starts = 0;
    int stops = 0;

private:
    std::function<void()> m_tick;
};

// A monotonic clock that only the test moves.
struct ManualClock {
    std::chrono::steady_clock::time_point now{};
    MonotonicClock Function() {
        return [this] { return now; };
    }
    void Advance(std::int64_t ms) { now += std::chrono::milliseconds(ms); }
};

// A live document whose ring holds fewer samples than the program's 32768.
class SmallRingWaveDoc : public CWaveDoc {
public:
    using CWaveDoc::CWaveDoc;
    void ShrinkRing(std::uint32_t capacity) { m_samples.ResizeRing(capacity); }
};

class FakeWaveHost : public IWaveDocHost {
public:
    bool IsProbeConnected() const override { return connected; }
    void RefreshProjectLabel() override { ++labelRefreshes; }
    std::optional<std::filesystem::path> ChooseSaveFile(const std::string& name) override {
        proposedNames.push_back(name);
        return savePath;
    }
    bool PickSignals(IWaveProject&, PortPtrList& ports, SignalPtrList& groups) override {
        ports = pickedPorts;
        groups = pickedGroups;
        return pickOk;
    }
    void ForgetWavePattern() override { ++forgets; }

    bool connected = true;
    int labelRefreshes = 0;
    std::optional<std::filesystem::path> savePath;
    std::vector<std::string> proposedNames;
    PortPtrList pickedPorts;
    SignalPtrList pickedGroups;
    bool pickOk = true;
    int forgets = 0;
};

class HintRecorder : public IWaveView {
public:
    void OnWaveUpdate(const IWaveView*, const WaveUpdate& update) override {
        hints.push_back(update.hint);
        updates.push_back(update);
    }
    std::vector<int> hints;
    std::vector<WaveUpdate> updates;
};

// A SAMPLE at once that sets port i to bit i % 6 of the scan's number, so that the ports
// toggle at rates 1, 2, 4, ... 32 and edges fall everywhere; odd ports are outputs.
class TogglingSampleEngine : public IProjectEngine {
public:
    bool ConnectProjectDevices(const DevicePtrList&, int&) override { return false; }
    bool AttachDeviceBSDL(const std::shared_ptr<CDevice>&) override { return false; }
    bool ExecuteSample(const PortPtrList& ports) override {
        ++m_scan;
        for (std::size_t i = 0; i < ports.size(); ++i) {
            ports[i]->SetInputValue(((m_scan >> (i % 6)) & 1) ? kPinHigh : kPinLow);
            ports[i]->SetDirection(static_cast<int>(i % 2));
        }
        return true;
    }

private:
    unsigned m_scan = 0;
};
