/*
 * Simulates a board of JTAG devices wired by nets. Clock walks the TAP state machine, moves shift
 * data through the devices in blocks and calls Enter for the other states. Updates and
 * configuration changes just mark net levels as outdated; Resolve recomputes them when a boundary
 * capture or a level query needs them. Devices, pins and nets refer to each other by index, and
 * RebuildNetTables derives the lookup tables from them after a structural change. The entry points
 * hold m_mutex, while helpers such as FindNet, Resolve and Enter take no lock and rely on their
 * caller's.
 */
#include "sim/board/sim_board.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

static_assert(std::endian::native == std::endian::little, "byte vectors are read as 64-bit words");

namespace {

// Allocates one word more than the bits need. The vector never shrinks and is not cleared, so bits
// past the given count may be left from an earlier call and must not be read.
void BytesToWords(const std::uint8_t* bytes, std::size_t bits, BitWords& words) {
    const std::size_t count = WordsForBits(bits) + 1;
    if (words.size() < count)
        words.resize(count);
    std::memcpy(words.data(), bytes, (bits + 7) / 8);
}

}  // namespace

CSimBoard::CSimBoard() : m_now([] { return std::chrono::steady_clock::now(); }) {
    // Board time starts at 0 here, so signal sources begin their first period when the board is
    // built.
    m_epoch = m_now();
}

CSimBoard::~CSimBoard() = default;

int CSimBoard::AddDevice(std::string reference, SimDeviceDescription description) {
    std::lock_guard lock(m_mutex);
    // FindPin splits "U1.D0" at the first dot, so a reference holding one could never be found.
    // Port names may contain dots.
    if (reference.empty() || reference.find('.') != std::string::npos) {
        throw SimBoardError("device reference \"" + reference + "\" is empty or holds a '.'");
    }
    if (FindDevice(reference) >= 0) {
        throw SimBoardError("device " + reference + " is on the board twice");
    }
    // All checks come before the first change, so a rejected device leaves the board as it was.
    const std::string problem = CheckDescription(description);
    if (!problem.empty())
        throw SimBoardError("device " + reference + ": " + problem);

    const int device = static_cast<int>(m_devices.size());
    // Devices are held by pointer so that their addresses survive growth of the vector; Pin::owner
    // keeps such an address. The description is moved away here, which is why the ports are read
    // back from the device.
    m_devices.push_back(std::make_unique<CSimDevice>(reference, std::move(description)));
    std::vector<int>& pins = m_devicePins.emplace_back();
    const auto& ports = m_devices.back()->Description().ports;
    const CSimDevice& added = *m_devices.back();
    for (int port = 0; port < static_cast<int>(ports.size()); ++port) {
        Pin pin;
        pin.owner = &added;
        const SimPortCells& cells = added.PortCells(port);
        pin.outputCell = cells.output;
        pin.controlCell = cells.control;
        if (cells.output >= 0) {
            const SimCell& cell = added.Description().cells[cells.output];
            pin.disableValue = cell.disableValue != 0;
            // Weak and pull results both become a weak drive, which any strong driver overrides. Z
            // and Keeper keep the pin's default for the disabled state; no previous level is
            // remembered for Keeper.
            switch (cell.disableResult) {
                case SimDisableResult::Weak0:
                case SimDisableResult::Pull0:
                    pin.disabled = kWeak0;
                    break;
                case SimDisableResult::Weak1:
                case SimDisableResult::Pull1:
                    pin.disabled = kWeak1;
                    break;
                case SimDisableResult::Z:
                case SimDisableResult::Keeper:
                    break;
            }
        }
        // Each port starts on a net of its own, named like "U1.D0" and pulled up, so a pin that is
        // never wired reads 1 unless something drives it. AddNet later replaces this net.
        pin.net = NewNet(reference + "." + ports[port].name, NetPull::Up);
        m_nets[pin.net].implicit = true;
        // The pin's index is the current size of m_pins, so both lists must be filled before the
        // pin itself is appended.
        m_nets[pin.net].pins.push_back(static_cast<int>(m_pins.size()));
        pins.push_back(static_cast<int>(m_pins.size()));
        m_pins.push_back(pin);
    }
    RebuildNetTables();
    return device;
}

void CSimBoard::AddNet(std::string name, const std::vector<std::string>& pins, NetPull pull) {
    std::lock_guard lock(m_mutex);
    if (name.empty())
        throw SimBoardError("a net without a name");
    if (FindNet(name) >= 0)
        throw SimBoardError("net " + name + " is defined twice");
    // Pins are collected and checked first and moved afterwards, so an error halfway through the
    // list changes nothing.
    std::vector<int> members;
    for (const auto& text : pins) {
        const int pin = FindPin(text);
        if (pin < 0)
            throw SimBoardError("net " + name + ": no pin " + text + " on the board");
        const Net& current = m_nets[m_pins[pin].net];
        // A pin can be claimed just once: its net must still be the implicit one, and the same pin
        // must not occur twice in this list.
        if (!current.implicit || std::find(members.begin(), members.end(), pin) != members.end()) {
            throw SimBoardError("net " + name + ": pin " + text + " is already on net " +
                                current.name);
        }
        members.push_back(pin);
    }
    // NewNet can reallocate m_nets, so references into it are taken after this call, inside the
    // loop.
    const int net = NewNet(std::move(name), pull);
    for (int pin : members) {
        Net& old = m_nets[m_pins[pin].net];
        // The old net is retired but not erased, because erasing it would shift the indices that
        // pins and shorts hold. Its name is dropped from the index, so lookups no longer find it.
        old.alive = false;
        old.pins.clear();
        m_netIndex.erase(old.name);
        m_pins[pin].net = net;
        m_nets[net].pins.push_back(pin);
    }
    RebuildNetTables();
}

// Appends a net and returns its index. The per-net tables are not resized here, so callers must
// finish with RebuildNetTables before levels are resolved.
int CSimBoard::NewNet(std::string name, NetPull pull) {
    const int index = static_cast<int>(m_nets.size());
    Net& net = m_nets.emplace_back();
    net.name = std::move(name);
    net.pull = pull;
    m_netIndex[net.name] = index;
    return index;
}

int CSimBoard::FindDevice(std::string_view reference) const {
    for (std::size_t i = 0; i < m_devices.size(); ++i) {
        if (EqualsNoCase(m_devices[i]->Reference(), reference))
            return static_cast<int>(i);
    }
    return -1;
}

// "U1.D(3)" gives device "U1" and port "D(3)". A missing dot, an unknown device and an unknown
// port all return -1.
int CSimBoard::FindPin(std::string_view text) const {
    const std::size_t dot = text.find('.');
    if (dot == std::string_view::npos)
        return -1;
    const int device = FindDevice(text.substr(0, dot));
    if (device < 0)
        return -1;
    const int port = m_devices[device]->FindPort(text.substr(dot + 1));
    return port < 0 ? -1 : m_devicePins[device][port];
}

int CSimBoard::FindNet(std::string_view net) const {
    const auto it = m_netIndex.find(std::string(net));
    return it == m_netIndex.end() ? -1 : it->second;
}

// Rebuilds all that is derived from devices, nets, shorts and sources. It has to follow each
// change to these, as the other methods index the tables without checking their size.
void CSimBoard::RebuildNetTables() {
    m_group.resize(m_nets.size());
    m_groupMode.assign(m_nets.size(), ShortMode::WiredAnd);
    // Each net starts as its own group, labelled with its own index. Shorts 1-2 and then 2-3
    // relabel net 2 and then net 3 to 1, leaving one group of three.
    for (std::size_t i = 0; i < m_nets.size(); ++i) m_group[i] = static_cast<int>(i);
    // Few shorts: relabel whole groups. A group keeps the mode of its first short.
    std::vector<bool> grouped(m_nets.size(), false);
    for (const Short& s : m_shorts) {
        const int from = m_group[s.b];
        const int to = m_group[s.a];
        // The nets are already joined, directly or through others. This also covers a net shorted
        // to itself.
        if (from == to)
            continue;
        // The group that keeps its label also keeps its mode if it came from a short. Otherwise
        // the absorbed group's mode is used, and the new short's mode applies when both sides were
        // single nets.
        m_groupMode[to] = grouped[to]     ? m_groupMode[to]
                          : grouped[from] ? m_groupMode[from]
                                          : s.mode;
        grouped[to] = true;
        for (auto& g : m_group) {
            if (g == from)
                g = to;
        }
    }
    m_netStates.resize(m_nets.size());
    m_netLevels.resize(m_nets.size());
    m_groupLevels.resize(m_nets.size());
    m_netDirty.assign(m_nets.size(), 0);
    m_dirtyNets.clear();
    // Maps each boundary cell to the nets whose drive depends on it, so UpdateDr can mark just
    // those. A control cell shared by eight outputs lists the nets of all eight.
    m_cellNets.assign(m_devices.size(), {});
    for (std::size_t d = 0; d < m_devices.size(); ++d) {
        m_cellNets[d].assign(m_devices[d]->Description().cells.size(), {});
        for (int p : m_devicePins[d]) {
            const Pin& pin = m_pins[p];
            for (int cell : {pin.outputCell, pin.controlCell}) {
                if (cell >= 0)
                    m_cellNets[d][cell].push_back(pin.net);
            }
        }
    }
    // Clock and pattern levels change with time alone, so Resolve recomputes these nets on each
    // call. A constant source changes just through the setters, which force a full pass.
    m_timedNets.clear();
    for (std::size_t i = 0; i < m_nets.size(); ++i) {
        const auto& source = m_nets[i].source;
        if (source && source->kind != SignalSource::Kind::Constant) {
            m_timedNets.push_back(static_cast<int>(i));
        }
    }
    m_drivesChanged = true;
}

namespace {

[[noreturn]] void Unknown(const char* what, std::string_view name) {
    throw SimBoardError(std::string("no ") + what + " " + std::string(name) + " on the board");
}

}  // namespace

int CSimBoard::KnownDevice(std::string_view reference) const {
    const int index = FindDevice(reference);
    if (index < 0)
        Unknown("device", reference);
    return index;
}

int CSimBoard::KnownPin(std::string_view pin) const {
    const int index = FindPin(pin);
    if (index < 0)
        Unknown("pin", pin);
    return index;
}

int CSimBoard::KnownNet(std::string_view net) const {
    const int index = FindNet(net);
    if (index < 0)
        Unknown("net", net);
    return index;
}

void CSimBoard::SetNetPull(std::string_view net, NetPull pull) {
    std::lock_guard lock(m_mutex);
    const int index = KnownNet(net);
    m_nets[index].pull = pull;
    m_drivesChanged = true;
}

// An open pin stays in its net's pin list but no longer drives it, and ReadPin stops looking at
// the net.
void CSimBoard::SetPinOpen(std::string_view pin, bool open) {
    std::lock_guard lock(m_mutex);
    const int index = KnownPin(pin);
    m_pins[index].open = open;
    m_drivesChanged = true;
}

void CSimBoard::AddShort(std::string_view netA, std::string_view netB, ShortMode mode) {
    std::lock_guard lock(m_mutex);
    const int a = KnownNet(netA);
    const int b = KnownNet(netB);
    m_shorts.push_back({a, b, mode});
    RebuildNetTables();
}

void CSimBoard::ClearShorts() {
    std::lock_guard lock(m_mutex);
    m_shorts.clear();
    RebuildNetTables();
}

void CSimBoard::SetNetStuck(std::string_view net, std::optional<int> level) {
    std::lock_guard lock(m_mutex);
    const int index = KnownNet(net);
    // Any nonzero level is stored as 1, since the value is later returned as a net level. An empty
    // optional removes the fault.
    m_nets[index].stuck = level ? std::optional<int>(*level ? 1 : 0) : std::nullopt;
    m_drivesChanged = true;
}

void CSimBoard::SetPinStuck(std::string_view pin, std::optional<int> level) {
    std::lock_guard lock(m_mutex);
    const int index = KnownPin(pin);
    m_pins[index].stuck = level ? std::optional<int>(*level ? 1 : 0) : std::nullopt;
    m_drivesChanged = true;
}

void CSimBoard::SetDeviceFaults(std::string_view reference, const SimDeviceFaults& faults) {
    std::lock_guard lock(m_mutex);
    const int index = KnownDevice(reference);
    m_devices[index]->SetFaults(faults);
    // Device faults may affect what the pins drive, so all nets are resolved again.
    m_drivesChanged = true;
}

SimDeviceFaults CSimBoard::DeviceFaults(std::string_view reference) const {
    std::lock_guard lock(m_mutex);
    const int index = KnownDevice(reference);
    return m_devices[index]->Faults();
}

// Removes opens, stuck levels, device faults and shorts. Pulls and signal sources belong to the
// board's setup and stay.
void CSimBoard::ClearFaults() {
    std::lock_guard lock(m_mutex);
    for (Pin& pin : m_pins) {
        pin.open = false;
        pin.stuck.reset();
    }
    for (Net& net : m_nets) net.stuck.reset();
    for (auto& device : m_devices) device->SetFaults({});
    m_shorts.clear();
    RebuildNetTables();
}

void CSimBoard::SetNetSource(std::string_view net, std::optional<SignalSource> source) {
    std::lock_guard lock(m_mutex);
    const int index = KnownNet(net);
    m_nets[index].source = std::move(source);
    // A full rebuild is needed because the list of timed nets depends on the kind of source.
    RebuildNetTables();
}

void CSimBoard::SetPinSource(std::string_view pin, std::optional<SignalSource> source) {
    std::lock_guard lock(m_mutex);
    const int index = KnownPin(pin);
    // The source is attached to the net the pin is on now, so the other pins of that net see it
    // too.
    m_nets[m_pins[index].net].source = std::move(source);
    RebuildNetTables();
}

void CSimBoard::SetTimeSource(SimTimeSource now) {
    std::lock_guard lock(m_mutex);
    m_now = std::move(now);
    // The epoch must come from the new clock; a difference between two unrelated clocks would be
    // meaningless.
    m_epoch = m_now();
    m_drivesChanged = true;
}

double CSimBoard::NowMs() const {
    return std::chrono::duration<double, std::milli>(m_now() - m_epoch).count();
}

// A stuck pin outranks everything, then comes whether the device drives from its latches at all,
// then the control cell, and last the output latch. Opens are left to the callers, because a cut
// pin still sees its own driver.
CSimBoard::Drive CSimBoard::PinDrive(const Pin& pin) const {
    if (pin.stuck)
        return *pin.stuck ? kStrong1 : kStrong0;
    if (pin.outputCell < 0 || !pin.owner->DrivesFromLatches())
        return kNone;
    // With a disable value of 1, a control latch of 1 gives the disabled drive and 0 lets the
    // output latch through. Without a control cell the driver is always on.
    if (pin.controlCell >= 0 && pin.owner->Latch(pin.controlCell) == pin.disableValue) {
        return pin.disabled;
    }
    return pin.owner->Latch(pin.outputCell) ? kStrong1 : kStrong0;
}

// Resolves one net as if there were no shorts; Resolve merges the groups afterwards. The two flags
// say whether anything drives the net and whether strong drivers disagree.
SimNetState CSimBoard::OwnNetState(int index, double ms) const {
    const Net& net = m_nets[index];
    // A stuck net hides its drivers, so it never reports a conflict.
    if (net.stuck)
        return {*net.stuck, true, false};
    bool strong[2] = {false, false};
    bool weak[2] = {false, false};
    // A source counts as a strong driver and can therefore conflict with a device output.
    if (net.source)
        strong[net.source->LevelAt(ms)] = true;
    for (int p : net.pins) {
        const Pin& pin = m_pins[p];
        if (pin.open)
            continue;
        switch (PinDrive(pin)) {
            case kStrong0:
                strong[0] = true;
                break;
            case kStrong1:
                strong[1] = true;
                break;
            case kWeak0:
                weak[0] = true;
                break;
            case kWeak1:
                weak[1] = true;
                break;
            case kNone:
                break;
        }
    }
    // Strong drivers beat weak ones, and 0 wins a conflict: one pin at 1 and one at 0 give level 0
    // with the conflict flag set.
    if (strong[0] || strong[1])
        return {strong[0] ? 0 : 1, true, strong[0] && strong[1]};
    // Opposing weak drives also settle at 0 but are not reported as a conflict.
    if (weak[0] || weak[1])
        return {weak[0] ? 0 : 1, true, false};
    // With no driver the pull decides, and any setting other than Up reads 0.
    return {net.pull == NetPull::Up ? 1 : 0, false, false};
}

// Brings the cached levels up to date. It must run before ReadPin or any read of m_netLevels.
void CSimBoard::Resolve() const {
    // The clock is read once, so all nets are computed for the same instant. With no timed nets it
    // isn't needed, as a constant source ignores the time.
    const double ms = m_timedNets.empty() ? 0.0 : NowMs();
    const std::size_t count = m_nets.size();
    auto resolve = [&](std::size_t i) {
        m_netStates[i] = OwnNetState(static_cast<int>(i), ms);
        m_netLevels[i] = static_cast<std::int8_t>(m_netStates[i].level);
    };
    // A full pass covers every live net; otherwise the nets marked by UpdateDr and the timed ones
    // are enough.
    if (m_drivesChanged) {
        for (std::size_t i = 0; i < count; ++i) {
            if (m_nets[i].alive)
                resolve(i);
        }
        m_drivesChanged = false;
    } else {
        for (int net : m_dirtyNets) resolve(static_cast<std::size_t>(net));
        for (int net : m_timedNets) resolve(static_cast<std::size_t>(net));
    }
    // Runs after a full pass too, because UpdateDr may have listed nets before it switched to the
    // full pass. A flag left set would keep its net from being listed again.
    for (int net : m_dirtyNets) m_netDirty[net] = 0;
    m_dirtyNets.clear();
    if (m_shorts.empty())
        return;
    // Groups start at the neutral value: 1 for wired-AND and 0 for wired-OR. Members at 1 and 0
    // then give 0 under AND and 1 under OR.
    for (std::size_t i = 0; i < count; ++i) {
        m_groupLevels[i] = m_groupMode[i] == ShortMode::WiredAnd ? 1 : 0;
    }
    for (std::size_t i = 0; i < count; ++i) {
        // Retired nets keep an outdated state that must not influence a group.
        if (!m_nets[i].alive)
            continue;
        std::int8_t& level = m_groupLevels[m_group[i]];
        if (m_groupMode[m_group[i]] == ShortMode::WiredAnd) {
            level = static_cast<std::int8_t>(level & m_netStates[i].level);
        } else {
            level = static_cast<std::int8_t>(level | m_netStates[i].level);
        }
    }
    // A net without a short is a group of one and gets its own level back, so no special case is
    // needed.
    for (std::size_t i = 0; i < count; ++i) {
        if (m_nets[i].alive)
            m_netLevels[i] = m_groupLevels[m_group[i]];
    }
}

// Needs a preceding Resolve. A stuck level wins even on an open pin.
int CSimBoard::ReadPin(int index) const {
    const Pin& pin = m_pins[index];
    if (pin.stuck)
        return *pin.stuck;
    if (pin.open) {
        // Cut from its net, the pin sees only its own driver; floating reads 0.
        const Drive drive = PinDrive(pin);
        return drive == kStrong1 || drive == kWeak1 ? 1 : 0;
    }
    return m_netLevels[pin.net];
}

SimNetState CSimBoard::NetState(std::string_view net) const {
    std::lock_guard lock(m_mutex);
    const int index = KnownNet(net);
    Resolve();
    SimNetState state = m_netStates[index];
    // The level includes the effect of shorts, while the flags describe the net's own drivers. A
    // net without a driver can thus show the level of the net it is shorted to.
    state.level = m_netLevels[index];
    return state;
}

int CSimBoard::PinLevel(std::string_view pin) const {
    std::lock_guard lock(m_mutex);
    const int index = KnownPin(pin);
    Resolve();
    return ReadPin(index);
}

std::size_t CSimBoard::DeviceCount() const {
    std::lock_guard lock(m_mutex);
    return m_devices.size();
}

TapState CSimBoard::State() const {
    std::lock_guard lock(m_mutex);
    return m_state;
}

double CSimBoard::MaxTckHz() const {
    std::lock_guard lock(m_mutex);
    double result = 0;
    for (const auto& device : m_devices) {
        const double hz = device->Description().maxTckHz;
        // Devices with no limit are skipped, so limits of 10 MHz, 0 and 25 MHz give 10 MHz.
        if (hz > 0 && (result == 0 || hz < result))
            result = hz;
    }
    return result;
}

void CSimBoard::TestLogicReset() {
    std::lock_guard lock(m_mutex);
    m_state = TapState::TestLogicReset;
    for (auto& device : m_devices) device->Reset();
    m_drivesChanged = true;
}

void CSimBoard::CaptureDr() {
    bool boundary = false;
    // Net levels matter just to devices capturing their boundary register, so other scans avoid
    // the cost of Resolve. It runs once before the loop, so all devices sample the same board
    // state.
    for (const auto& device : m_devices) boundary = boundary || device->BoundarySelected();
    if (boundary)
        Resolve();
    for (std::size_t d = 0; d < m_devices.size(); ++d) {
        CSimDevice& device = *m_devices[d];
        if (!device.BoundarySelected()) {
            device.CaptureDr(m_capture);
            continue;
        }
        const auto& cells = device.Description().cells;
        const std::vector<int>& pins = m_devicePins[d];
        const std::size_t length = device.BoundaryLength();
        // Starting from zeros lets the loop set just the 1 bits, and bits beyond the described
        // cells capture 0.
        m_capture.assign(WordsForBits(length) + 1, 0);
        const bool fromLatches = device.DrivesFromLatches();
        // The register length and the number of described cells are not assumed equal; the smaller
        // one keeps both the cell lookup and the capture buffer in bounds.
        const std::size_t modelled = std::min(length, cells.size());
        for (std::size_t i = 0; i < modelled; ++i) {
            const SimCell& cell = cells[i];
            bool bit = false;
            switch (cell.function) {
                case SimCellFunction::Input:
                case SimCellFunction::Clock:
                case SimCellFunction::ObserveOnly:
                case SimCellFunction::Bidir:
                    // CheckDescription has refused these kinds without a port, so there is a pin
                    // to read.
                    bit = ReadPin(pins[device.CellPort(i)]);
                    break;
                case SimCellFunction::Output2:
                case SimCellFunction::Output3:
                    // What the driver is given: the latch under EXTEST, else the system
                    // logic, which the simulator does not model: the pin's level.
                    bit = fromLatches ? device.Latch(static_cast<int>(i))
                                      : ReadPin(pins[device.CellPort(i)]);
                    break;
                case SimCellFunction::Control:
                case SimCellFunction::ControlR:
                    // The system logic keeps its drivers disabled.
                    bit = fromLatches ? device.Latch(static_cast<int>(i))
                                      : device.ControlDisableValue(i);
                    break;
                case SimCellFunction::Internal:
                    // A safe value of X, stored as -1, captures as 0.
                    bit = cell.safe == 1;
                    break;
            }
            if (bit)
                SetBit(m_capture.data(), i, true);
        }
        device.CaptureDr(m_capture);
    }
}

void CSimBoard::UpdateDr() {
    for (std::size_t d = 0; d < m_devices.size(); ++d) {
        CSimDevice& device = *m_devices[d];
        // The device call must stand first: every device has to update its latches, even when the
        // rest of the condition makes tracking nets pointless. Nothing needs marking if no cell
        // changed, the latches don't reach the pins, or a full pass is already due.
        if (!device.UpdateDr(m_changedCells) || !device.DrivesFromLatches() || m_drivesChanged) {
            continue;
        }
        const std::size_t cells = m_cellNets[d].size();
        for (std::size_t cell = FindSetBit(m_changedCells.data(), 0, cells); cell < cells;
             cell = FindSetBit(m_changedCells.data(), cell + 1, cells)) {
            for (int net : m_cellNets[d][cell]) {
                // The flag keeps a net from being listed twice when, say, its output and control
                // cells change together.
                if (!m_netDirty[net]) {
                    m_netDirty[net] = 1;
                    m_dirtyNets.push_back(net);
                }
            }
        }
        // Past a quarter of the nets, resolving them all is cheaper than keeping the list.
        if (m_dirtyNets.size() > m_nets.size() / 4)
            m_drivesChanged = true;
    }
}

// Performs the action of the state just entered. Shifting is not handled here; Clock passes those
// cycles to ShiftChain.
void CSimBoard::Enter(TapState state) {
    switch (state) {
        case TapState::TestLogicReset:
            for (auto& device : m_devices) device->Reset();
            m_drivesChanged = true;
            break;
        case TapState::CaptureIr:
            for (auto& device : m_devices) device->CaptureIr();
            break;
        case TapState::UpdateIr:
            for (auto& device : m_devices) device->UpdateIr();
            // A new instruction can switch the pins between system logic and latches without any
            // latch changing, so all nets are resolved again.
            m_drivesChanged = true;
            break;
        case TapState::CaptureDr:
            CaptureDr();
            break;
        case TapState::UpdateDr:
            UpdateDr();
            break;
        default:
            break;
    }
}

// The TDO level outside the shift states: 1, unless the last device, the one nearest TDO, has its
// output stuck.
bool CSimBoard::IdleTdo() const {
    if (m_devices.empty())
        return true;
    const auto& stuck = m_devices.back()->Faults().tdoStuck;
    return stuck ? *stuck != 0 : true;
}

void CSimBoard::ShiftChain(bool ir, std::size_t from, std::size_t count) {
    const std::size_t words = WordsForBits(count) + 1;
    if (m_streamA.size() < words)
        m_streamA.resize(words);
    if (m_streamB.size() < words)
        m_streamB.resize(words);
    // Stream A is each device's input and B its output; the swap makes one device's output the
    // next one's input. The first device added is thus nearest TDI. After the last swap the result
    // is in A, and with no devices TDI passes straight to TDO.
    CopyBits(m_streamA.data(), 0, m_tdi.data(), from, count);
    for (auto& device : m_devices) {
        device->Shift(ir, m_streamA.data(), m_streamB.data(), count);
        // Applied after the shift, so the device's own register still receives the real data while
        // everything behind it sees the stuck level.
        if (device->Faults().tdoStuck)
            FillBits(m_streamB.data(), 0, count, *device->Faults().tdoStuck);
        std::swap(m_streamA, m_streamB);
    }
    CopyBits(m_tdo.data(), from, m_streamA.data(), 0, count);
}

void CSimBoard::Clock(const std::uint8_t* tms, const std::uint8_t* tdi, std::uint8_t* tdo,
                      std::size_t n) {
    if (n == 0)
        return;
    std::lock_guard lock(m_mutex);
    BytesToWords(tms, n, m_tms);
    if (tdi) {
        BytesToWords(tdi, n, m_tdi);
    } else {
        m_tdi.assign(WordsForBits(n) + 1, 0);
    }
    if (m_tdo.size() < WordsForBits(n) + 1)
        m_tdo.resize(WordsForBits(n) + 1);
    // Read once for the whole run, as the held lock keeps the faults from changing.
    const bool idleTdo = IdleTdo();

    std::size_t i = 0;
    while (i < n) {
        if (m_state == TapState::ShiftDr || m_state == TapState::ShiftIr) {
            // Every cycle with TMS 0 stays in the shift state; the cycle with TMS 1 shifts
            // its bit too and leaves for Exit1.
            const std::size_t exit = FindSetBit(m_tms.data(), i, n);
            // FindSetBit gives n when no TMS bit is set. With i = 5 and exit = 11, seven bits (5
            // to 11) are shifted; without an exit, all remaining ones are.
            const std::size_t count = exit < n ? exit - i + 1 : n - i;
            ShiftChain(m_state == TapState::ShiftIr, i, count);
            i += count;
            if (exit < n) {
                m_state = m_state == TapState::ShiftIr ? TapState::Exit1Ir : TapState::Exit1Dr;
            }
            continue;
        }
        // The cycle that enters a shift state doesn't shift yet, so its TDO bit is still the idle
        // level. Shifting begins with the next cycle.
        SetBit(m_tdo.data(), i, idleTdo);
        m_state = NextTapState(m_state, GetBit(m_tms.data(), i));
        Enter(m_state);
        ++i;
    }
    // Leaving here skips just the copy; states and registers have already advanced.
    if (!tdo)
        return;
    const std::size_t fullBytes = n / 8;
    std::memcpy(tdo, m_tdo.data(), fullBytes);
    if (n % 8) {
        // The last partial byte is merged so that the caller's bits beyond n survive. For n = 11,
        // byte 0 is copied whole and the mask 00000111 replaces the low three bits of byte 1.
        const std::uint8_t mask = static_cast<std::uint8_t>((1u << (n % 8)) - 1);
        const std::uint8_t last =
            static_cast<std::uint8_t>(m_tdo[fullBytes / 8] >> (8 * (fullBytes % 8)));
        tdo[fullBytes] = static_cast<std::uint8_t>((tdo[fullBytes] & ~mask) | (last & mask));
    }
}
