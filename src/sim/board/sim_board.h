#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/strings.h"
#include "sim/board/bits.h"
#include "sim/board/device_description.h"
#include "sim/board/jtag_target.h"
#include "sim/board/signal_source.h"
#include "sim/board/sim_device.h"
#include "sim/board/tap_state.h"

// Bad input to the board's building and control operations: unknown device, pin or net, a
// description that fails CheckDescription, a pin put on two nets.
class SimBoardError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What a net does when nothing drives it. Floating reads as 0, so results repeat.
enum class NetPull : std::uint8_t { Up, Down, None };
// A short between nets: every net of the short reads the AND (OR) of the nets' own levels.
enum class ShortMode : std::uint8_t { WiredAnd, WiredOr };

struct SimNetState {
    int level = 0;
    bool driven = false;      // a driver, a source or a stuck-at fault sets the level
    bool contention = false;  // strong drivers disagree; the low one wins
};

using SimTimeSource = std::function<std::chrono::steady_clock::time_point()>;

// The virtual board: devices in chain order (index 0 is nearest TDI), nets between their
// pins, faults and signal sources. Pins are named "REF.NAME", NAME being a port name
// ("D(3)") or a package pin name ("12"); references, names and nets ignore case. A pin on no
// named net sits alone on a net named after the pin.
//
// Net levels: a stuck-at fault on the net wins; else the strong drivers (enabled outputs,
// sources, pins stuck at a level), the low one winning a contention; else the weak drivers
// (disabled outputs whose disable result is WEAK or PULL); else the net's pull.
//
// Every operation is safe to call from any thread; Clock holds the board for its whole run.
class CSimBoard : public IJtagTarget {
public:
    CSimBoard();
    ~CSimBoard() override;

    // Building. The references must be unique.
    int AddDevice(std::string reference, SimDeviceDescription description);
    void AddNet(std::string name, const std::vector<std::string>& pins, NetPull pull = NetPull::Up);

    // Pulls and faults; std::nullopt (or false) removes a fault.
    void SetNetPull(std::string_view net, NetPull pull);
    void SetPinOpen(std::string_view pin, bool open);
    void AddShort(std::string_view netA, std::string_view netB, ShortMode mode);
    void ClearShorts();
    void SetNetStuck(std::string_view net, std::optional<int> level);
    void SetPinStuck(std::string_view pin, std::optional<int> level);
    void SetDeviceFaults(std::string_view reference, const SimDeviceFaults& faults);
    SimDeviceFaults DeviceFaults(std::string_view reference) const;
    // Removes every fault above (pulls and sources stay).
    void ClearFaults();

    // Sources drive a net strongly; a pin names its net. One source per net.
    void SetNetSource(std::string_view net, std::optional<SignalSource> source);
    void SetPinSource(std::string_view pin, std::optional<SignalSource> source);
    void SetPinLevel(std::string_view pin, int level) {
        SetPinSource(pin, SignalSource::Constant(level));
    }
    // The clock of the sources; time 0 is the moment it is set (or the board was made).
    void SetTimeSource(SimTimeSource now);

    // Levels as the devices see them now.
    SimNetState NetState(std::string_view net) const;
    int PinLevel(std::string_view pin) const;

    std::size_t DeviceCount() const;
    // The devices; not to be kept across changes of the board from other threads.
    const CSimDevice& Device(std::size_t index) const { return *m_devices[index]; }
    TapState State() const;

    // IJtagTarget. TDO reads 1 (pulled up) outside the shift states.
    void Clock(const std::uint8_t* tms, const std::uint8_t* tdi, std::uint8_t* tdo,
               std::size_t n) override;
    void TestLogicReset() override;
    double MaxTckHz() const override;

private:
    enum Drive : std::uint8_t { kNone, kStrong0, kStrong1, kWeak0, kWeak1 };
    struct Pin {
        int net = 0;
        bool open = false;
        std::optional<int> stuck;
        // The driver, from the device's cells: output and control cell, what disabled means.
        const CSimDevice* owner = nullptr;
        int outputCell = -1;
        int controlCell = -1;
        bool disableValue = false;
        Drive disabled = kNone;
    };
    struct Net {
        std::string name;
        std::vector<int> pins;
        NetPull pull = NetPull::Up;
        std::optional<int> stuck;
        std::optional<SignalSource> source;
        bool implicit = false;  // the pin's own net, until a named net takes the pin
        bool alive = true;
    };
    struct Short {
        int a;
        int b;
        ShortMode mode;
    };
    struct NoCaseLess {
        bool operator()(const std::string& a, const std::string& b) const {
            return CompareNoCase(a, b) < 0;
        }
    };
    int FindDevice(std::string_view reference) const;
    int FindPin(std::string_view pin) const;
    int FindNet(std::string_view net) const;
    // The same for a name that must be on the board; throws SimBoardError naming it.
    int KnownDevice(std::string_view reference) const;
    int KnownPin(std::string_view pin) const;
    int KnownNet(std::string_view net) const;
    int NewNet(std::string name, NetPull pull);
    // Short groups, timed sources; marks every net for Resolve.
    void RebuildNetTables();
    void UpdateDr();

    Drive PinDrive(const Pin& pin) const;
    SimNetState OwnNetState(int net, double ms) const;
    // Levels of every net at this moment into m_netLevels: every net when m_drivesChanged,
    // else those of m_dirtyNets and m_timedNets.
    void Resolve() const;
    int ReadPin(int pin) const;
    double NowMs() const;

    void Enter(TapState state);
    void CaptureDr();
    void ShiftChain(bool ir, std::size_t from, std::size_t count);
    bool IdleTdo() const;

    mutable std::mutex m_mutex;
    std::vector<std::unique_ptr<CSimDevice>> m_devices;
    std::vector<std::vector<int>> m_devicePins;             // per device, per port: pin index
    std::vector<std::vector<std::vector<int>>> m_cellNets;  // per device, per cell: nets it drives
    std::vector<Pin> m_pins;
    std::vector<Net> m_nets;
    std::map<std::string, int, NoCaseLess> m_netIndex;
    std::vector<Short> m_shorts;
    std::vector<int> m_group;            // per net: its short group's first net
    std::vector<ShortMode> m_groupMode;  // per net, meaningful for group leaders
    SimTimeSource m_now;
    std::chrono::steady_clock::time_point m_epoch;
    TapState m_state = TapState::TestLogicReset;
    mutable bool m_drivesChanged = true;   // a driver, fault or source changed since Resolve
    mutable std::vector<int> m_dirtyNets;  // nets whose drivers changed, when not all did
    mutable std::vector<std::uint8_t> m_netDirty;
    std::vector<int> m_timedNets;  // nets whose source is a clock or a pattern

    // What Resolve found, and scratch of Clock, kept to avoid allocations per call.
    mutable std::vector<SimNetState> m_netStates;  // per net, without its shorts
    mutable std::vector<std::int8_t> m_netLevels;  // per net, shorts included
    mutable std::vector<std::int8_t> m_groupLevels;
    BitWords m_tms, m_tdi, m_tdo, m_streamA, m_streamB, m_capture, m_changedCells;
};
