#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/jtag/probe_link.h"
#include "engine/probe/scan_program.h"
#include "sim/board/jtag_target.h"
#include "sim/jtag_scan.h"

// The engine's probe link on a simulated chain without a transport: every scan is the TAP
// program the probe link would send, run by the simulated probe's scan interpreter, so the
// chain sees exactly the cycles of the real road; a scan that does not fit one probe command
// is refused as the probe link refuses it. Records every command by name. The TAP
// starts in Run-Test/Idle, where the probe's JTAG initialisation leaves it.
class SimProbeLink final : public IJTAGProbeLink {
public:
    explicit SimProbeLink(std::shared_ptr<IJtagTarget> target);

    int GetJtagClock(std::uint32_t* hz) override;
    int JtagCommand18() override { return Short("18"); }
    int JtagCommand19() override { return Short("19"); }
    // The probe's JTAG initialisation: the TAP goes through Test-Logic-Reset to Run-Test/Idle.
    int JtagCommand1C() override;
    int JtagCommand2B() override { return Short("2B"); }
    int SetJtagOption0E(std::uint32_t v) override { return Short("0E=" + std::to_string(v)); }
    int SetJtagOption3D(std::uint32_t v) override { return Short("3D=" + std::to_string(v)); }
    int GetForcedOutput(std::uint32_t* v) override;
    int SetForcedOutput(std::uint32_t v) override;
    int GetAtomMode(std::uint32_t* v) override;
    int SetAtomMode(std::uint32_t on) override;
    int ResetTap() override;
    int ScanIrDr(std::uint32_t* ir, std::uint32_t irBits, std::uint32_t* dr, std::uint32_t drBits,
                 std::uint32_t chainKnown, std::uint32_t irTotal, bool reset) override;
    int ScanDr(std::uint32_t* bits, std::uint32_t n, std::uint32_t chainKnown,
               std::uint32_t irTotal, bool reset) override;
    int ScanIr(std::uint32_t* bits, std::uint32_t n, std::uint32_t chainKnown,
               std::uint32_t irTotal, bool reset) override;

    // Commands in order: "ScanIrDr", "ScanDr", "ScanIr", "ResetTap", "1C", "SetAtom=1", ...
    const std::vector<std::string>& Commands() const { return m_commands; }
    void ClearCommands() {
        m_commands.clear();
        m_irVectors.clear();
        m_drVectors.clear();
    }
    int Count(const std::string& name) const;
    // Instruction vectors of the IR+DR scans, as shifted.
    const std::vector<std::vector<std::uint32_t>>& IrVectors() const { return m_irVectors; }
    // Data vectors of the IR+DR scans, as shifted in.
    const std::vector<std::vector<std::uint32_t>>& DrVectors() const { return m_drVectors; }

    // Every scan returns this code while it is not 0.
    int scanFailure = 0;
    // Every short command returns this code while it is not 0.
    int shortFailure = 0;
    std::uint32_t forcedOutput = 0;
    std::uint32_t atomMode = 0;
    // Called after SetAtomMode and SetForcedOutput (a chain that needs them can wake up).
    std::function<void()> onModeChange;

private:
    int Short(std::string name);
    int Run(const ScanRequest& request, std::uint32_t* ir, std::uint32_t* dr);

    std::shared_ptr<IJtagTarget> m_target;
    TapState m_tap = TapState::TestLogicReset;
    std::vector<std::string> m_commands;
    std::vector<std::vector<std::uint32_t>> m_irVectors;
    std::vector<std::vector<std::uint32_t>> m_drVectors;
};
