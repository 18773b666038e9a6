#pragma once

#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/messages.h"
#include "engine/bsdl/bsdl_manager.h"
#include "engine/jtag/jtag_manager.h"
#include "engine/jtag/jtag_prompts.h"
#include "model/device.h"
#include "sim/board/sim_board.h"
#include "support/temp_dir.h"

// Takes every message with its default answer while it lives.
class SilentMessages final : public MessageService {
public:
    SilentMessages();
    ~SilentMessages() override;
    MessageAnswer Show(std::string_view, MessageKind, MessageButtons,
                       MessageAnswer answer) override {
        return answer;
    }
    MessageAnswer ShowSuppressible(std::string_view, std::string_view, MessageKind, MessageButtons,
                                   MessageAnswer answer) override {
        return answer;
    }

private:
    MessageService* m_previous;
};

// One part of a test chain: reference, BSDL file and the package to take (empty: the only
// one).
struct ChainPart {
    std::string reference;
    std::filesystem::path bsdl;
    std::string package;
};

// A BSDL library of its own in a temporary folder, with the parts' files registered.
class TestBsdlLibrary {
public:
    TestBsdlLibrary();
    // Registers every package of the file; false when it does not read.
    bool Register(const std::filesystem::path& bsdl);
    // The entries registered so far, in order.
    const CBSDLFileInfoTable& Entries() const { return m_entries; }
    // The compiled file of the entity's package; empty when not registered.
    std::string CompiledFile(const std::string& entity, const std::string& package) const;
    CBSDLManager& Manager() { return m_manager; }
    const std::filesystem::path& Folder() const { return m_dir.Path(); }

private:
    TempDir m_dir;
    CBSDLManager m_manager;
    CBSDLFileInfoTable m_entries;
};

// A described part of the given boundary length (at least 3): a 3-state output Y (control
// cell 0, output cell 1), an input A (cell 2), the rest internal cells; IR of 4 bits with
// EXTEST 0, SAMPLE 1, IDCODE 2, BYPASS 15; extra port cell maps as given.
CBSDL SyntheticPart(const std::string& entity, int boundaryLength, std::uint32_t idcode,
                    std::vector<CPortCellmap> extraMaps = {});

// A chain whose board the test can replace, as a user plugs the probe into another board.
class SwitchableTarget final : public IJtagTarget {
public:
    explicit SwitchableTarget(std::shared_ptr<IJtagTarget> target) : m_target(std::move(target)) {}
    // The new board's TAP joins the probe's in Run-Test/Idle.
    void Use(std::shared_ptr<IJtagTarget> target);
    void Clock(const std::uint8_t* tms, const std::uint8_t* tdi, std::uint8_t* tdo,
               std::size_t n) override {
        m_target->Clock(tms, tdi, tdo, n);
    }
    void TestLogicReset() override { m_target->TestLogicReset(); }
    double MaxTckHz() const override { return m_target->MaxTckHz(); }

private:
    std::shared_ptr<IJtagTarget> m_target;
};

// A simulated board of the parts, in chain order from TDI. Throws SimBoardError when a file
// does not read.
std::shared_ptr<CSimBoard> BuildBoard(const std::vector<ChainPart>& parts);

// Device faults for a simulated board, each given or not: TDO stuck at a level, a wrong IR
// capture, another boundary length, another IDCODE.
SimDeviceFaults Faults(std::optional<int> tdo, std::optional<std::uint64_t> capture,
                       std::optional<std::size_t> boundary, std::optional<std::uint32_t> id);

// The demo board (U1 CPLD, U2 buffer, U3 SRAM without IDCODE) with its three parts registered
// in the library. Throws std::runtime_error naming a part that does not register,
// BoardFileError when the board file does not read.
std::shared_ptr<CSimBoard> DemoBoard(TestBsdlLibrary& library);

// Answers of a user: queued retry answers (then Cancel), the package named for each choice.
class ScriptedPrompts final : public IJTAGPrompts {
public:
    struct Retry {
        bool retry;
        bool forcedOutput;
    };
    bool AskRetry(bool& forcedOutput) override;
    std::optional<CBSDLFileInfo> ChoosePackage(std::uint32_t idcode,
                                               const CBSDLFileInfoTable& candidates) override;

    std::deque<Retry> retries;
    std::vector<bool> retryPresets;      // the check box as each dialog opened
    std::vector<std::string> packages;   // packages that may be chosen, first match wins
    std::vector<std::uint32_t> choices;  // IDCODEs the choice was asked for
};

// The project's side of a chain: devices nearest TDI first, with chain indexes and the ports
// the engine creates from their descriptions, as the project builds them after a detection.
class TestProject {
public:
    // One device per record (project order); each record with a compiled file gets its ports.
    bool Build(CJTAGManager& engine, const CIDeviceTable& records);
    const DevicePtrList& Devices() const { return m_devices; }
    CDevice& Device(std::size_t index) { return *m_devices.at(index); }
    // The port of the device with that BSDL port name; throws when absent.
    std::shared_ptr<CPort> Port(std::size_t device, const std::string& name) const;
    // Every port of every device, project order.
    PortPtrList AllPorts() const;

private:
    DevicePtrList m_devices;
};
