/*
 * Builds a board from JSON text and applies single faults or sources to a board that already runs.
 * LoadBoard reads the bytes, LoadBoardText parses them and hands each list to its reader, and the
 * readers turn checked JSON into calls on the board. A Place travels down with every value and
 * grows by a key or index at each level, so a failure can say where it happened. Failed checks
 * throw BoardFileError, and board errors are converted to it with the place added. The order is
 * devices, nets, faults, sources, since later lists refer to pins and nets of earlier ones.
 */
#include "sim/board/board_file.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <concepts>
#include <vector>

#include "base/files.h"
#include "base/strings.h"
#include "sim/board/bsdl_device.h"

using nlohmann::json;

namespace {

// Where in the file a value sits, for messages.
class Place {
public:
    explicit Place(std::string path) : m_path(std::move(path)) {}
    Place operator[](const char* key) const { return Place(m_path + "." + key); }
    // A template rather than a plain integer overload: a literal 0 could also convert to a null
    // const char*, and the exact match on int makes place[0] pick the index form.
    template <std::integral Index>
    Place operator[](Index index) const {
        return Place(m_path + "[" + std::to_string(index) + "]");
    }
    // Being noreturn lets callers go on after a failed check without a return or a dummy value, as
    // Bits does with digit.
    [[noreturn]] void Fail(const std::string& what) const {
        throw BoardFileError(m_path + ": " + what);
    }

private:
    std::string m_path;
};

// Returns a reference into object, which must outlive the result. A value that is not an object
// has no members to find, so it is reported as a missing key.
const json& Member(const json& object, const char* key, const Place& place) {
    const auto it = object.find(key);
    if (it == object.end())
        place.Fail(std::string("\"") + key + "\" is missing");
    return *it;
}

std::string Text(const json& value, const Place& place) {
    if (!value.is_string())
        place.Fail("expected a text");
    return value.get<std::string>();
}

double Number(const json& value, const Place& place) {
    if (!value.is_number())
        place.Fail("expected a number");
    return value.get<double>();
}

// Both limits are inclusive. A number written with a fraction, such as 3.0, is stored as floating
// point by the parser and is refused even though its value is whole.
long long Integer(const json& value, const Place& place, long long low, long long high) {
    if (!value.is_number_integer())
        place.Fail("expected a whole number");
    const long long n = value.get<long long>();
    if (n < low || n > high)
        place.Fail(Format("%lld is outside %lld..%lld", n, low, high));
    return n;
}

int Level(const json& value, const Place& place) {
    return static_cast<int>(Integer(value, place, 0, 1));
}

// Keys must match exactly, including case, so a misspelled optional key is reported instead of
// being silently ignored. It also refuses anything but an object, which lets callers use contains
// and operator[] on the value afterwards.
void CheckKeys(const json& object, const Place& place, std::initializer_list<const char*> keys) {
    if (!object.is_object())
        place.Fail("expected an object");
    for (const auto& item : object.items()) {
        bool known = false;
        for (const char* key : keys) known = known || item.key() == key;
        if (!known)
            place.Fail("unknown key \"" + item.key() + "\"");
    }
}

// Binary text, most significant bit first ("0101", X as 0), or "0x" hexadecimal.
std::uint64_t Bits(const json& value, const Place& place) {
    const std::string text = Text(value, place);
    std::uint64_t result = 0;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        // 18 characters are "0x" and 16 digits of 4 bits, which fill the 64-bit result exactly;
        // one more digit would push the top bits out.
        if (text.size() > 18)
            place.Fail("more than 64 bits");
        for (std::size_t i = 2; i < text.size(); ++i) {
            const char c = ToLowerAscii(text[i]);
            int digit;
            if (c >= '0' && c <= '9') {
                digit = c - '0';
            } else if (c >= 'a' && c <= 'f') {
                digit = c - 'a' + 10;
            } else {
                place.Fail("\"" + text + "\" is not a hexadecimal number");
            }
            result = (result << 4) | static_cast<std::uint64_t>(digit);
        }
        return result;
    }
    if (text.empty() || text.size() > 64)
        place.Fail("expected 1 to 64 bits of 0, 1 or X");
    for (char c : text) {
        if (c != '0' && c != '1' && c != 'X' && c != 'x') {
            place.Fail("\"" + text + "\" is not a bit string of 0, 1 and X");
        }
        // Each character moves the earlier ones up one place, so the first ends up most
        // significant: "101X" goes through 1, 2, 5 and ends at 10.
        result = (result << 1) | (c == '1' ? 1u : 0u);
    }
    return result;
}

std::uint32_t Bits32(const json& value, const Place& place) {
    const std::uint64_t bits = Bits(value, place);
    // The value is tested, not the text length, so leading zeros beyond 32 digits are accepted.
    if (bits >> 32)
        place.Fail("more than 32 bits");
    return static_cast<std::uint32_t>(bits);
}

// Turns one array into a cell. The four-element form leaves control, disableValue and
// disableResult at the defaults of SimCell; the seven-element form sets all three, so they are
// given together or not at all.
SimCell ReadCell(const json& value, const Place& place) {
    if (!value.is_array() || (value.size() != 4 && value.size() != 7)) {
        place.Fail(
            "expected [cell, port, function, safe] or "
            "[cell, port, function, safe, ccell, disval, rslt]");
    }
    SimCell cell;
    // The cell name is only checked to be a text and is not kept; a cell is known afterwards by
    // its position in the list.
    Text(value[0], place[0]);
    cell.port = Text(value[1], place[1]);
    // "*" marks a cell without a port, held as an empty name; ReadDescription skips such cells
    // when it completes the port list.
    if (cell.port == "*")
        cell.port.clear();
    const std::string function = Text(value[2], place[2]);
    const auto f = SimCellFunctionFromName(function);
    if (!f)
        place[2].Fail("unknown cell function \"" + function + "\"");
    cell.function = *f;
    // A value that is not a text becomes empty here and fails the checks below, so the number 0
    // gets the same message as a wrong word.
    const std::string safe = value[3].is_string() ? value[3].get<std::string>() : "";
    if (safe == "0" || safe == "1") {
        cell.safe = safe[0] - '0';
    } else if (safe == "X" || safe == "x") {
        // -1 stands for a safe value of X, apart from the real levels 0 and 1.
        cell.safe = -1;
    } else {
        place[3].Fail("expected \"0\", \"1\" or \"X\"");
    }
    if (value.size() == 7) {
        cell.control = static_cast<int>(Integer(value[4], place[4], 0, 1 << 24));
        const std::string disval = value[5].is_string() ? value[5].get<std::string>() : "";
        if (disval != "0" && disval != "1")
            place[5].Fail("expected \"0\" or \"1\"");
        cell.disableValue = disval[0] - '0';
        const std::string rslt = Text(value[6], place[6]);
        const auto result = SimDisableResultFromName(rslt);
        if (!result)
            place[6].Fail("unknown disable result \"" + rslt + "\"");
        cell.disableResult = *result;
    }
    return cell;
}

// Reads an inline device. Only ir_length and instructions are required; the other members keep
// their defaults when absent. Values are checked one by one while reading, and CheckDescription
// then judges the finished description as a whole.
SimDeviceDescription ReadDescription(const json& value, const Place& place) {
    CheckKeys(value, place,
              {"entity", "ir_length", "ir_capture", "instructions", "idcode", "usercode",
               "max_tck_hz", "ports", "cells"});
    SimDeviceDescription d;
    if (value.contains("entity"))
        d.entity = Text(value["entity"], place["entity"]);
    // Read before the instructions because their opcode texts are measured against it. The upper
    // limit of 64 is also the most that Bits can return.
    d.irLength =
        static_cast<int>(Integer(Member(value, "ir_length", place), place["ir_length"], 2, 64));
    if (value.contains("ir_capture"))
        d.irCapture = Bits(value["ir_capture"], place["ir_capture"]);
    const json& instructions = Member(value, "instructions", place);
    if (!instructions.is_object())
        place["instructions"].Fail("expected an object of opcodes");
    // nlohmann's json keeps object members sorted by key, so the instructions arrive in name order
    // and not in the order of the file. The same holds for the ports below.
    for (const auto& item : instructions.items()) {
        const Place at = place["instructions"][item.key().c_str()];
        const std::string bits = Text(item.value(), at);
        // The text itself must have one character for each IR bit, so leading zeros count: with
        // ir_length 4, "0011" is accepted and "11" is refused.
        if (bits.size() != static_cast<std::size_t>(d.irLength)) {
            at.Fail(Format("opcode has %zu bits, the IR %d", bits.size(), d.irLength));
        }
        d.instructions.push_back({item.key(), Bits(item.value(), at)});
    }
    if (value.contains("idcode"))
        d.idcode = Bits32(value["idcode"], place["idcode"]);
    if (value.contains("usercode"))
        d.usercode = Bits32(value["usercode"], place["usercode"]);
    if (value.contains("max_tck_hz")) {
        d.maxTckHz = Number(value["max_tck_hz"], place["max_tck_hz"]);
        // Negated so that a NaN, for which every comparison is false, fails as well. Zero is
        // allowed.
        if (!(d.maxTckHz >= 0))
            place["max_tck_hz"].Fail("must not be negative");
    }
    if (value.contains("ports")) {
        const json& ports = value["ports"];
        if (!ports.is_object())
            place["ports"].Fail("expected an object of port: pin");
        for (const auto& item : ports.items()) {
            d.ports.push_back({item.key(), Text(item.value(), place["ports"][item.key().c_str()])});
        }
    }
    if (value.contains("cells")) {
        const json& cells = value["cells"];
        if (!cells.is_array())
            place["cells"].Fail("expected an array of cells");
        for (std::size_t i = 0; i < cells.size(); ++i) {
            d.cells.push_back(ReadCell(cells[i], place["cells"][i]));
        }
    }
    // Ports named only by cells need no pin.
    for (const SimCell& cell : d.cells) {
        if (cell.port.empty())
            continue;
        bool listed = false;
        // The list grows during the outer loop, so a port used by several cells is added once.
        // Names are compared without case: cells on "PA0" and "pa0" share one entry, spelled as
        // the first cell has it, with an empty pin.
        for (const SimPort& port : d.ports) listed = listed || EqualsNoCase(port.name, cell.port);
        if (!listed)
            d.ports.push_back({cell.port, {}});
    }
    // An empty text means no problem. The message is attached to the description as a whole, not
    // to one member.
    const std::string problem = CheckDescription(d);
    if (!problem.empty())
        place.Fail(problem);
    return d;
}

NetPull ReadPull(const json& value, const Place& place) {
    const std::optional<NetPull> pull = NetPullFromText(Text(value, place));
    if (!pull)
        place.Fail("expected \"up\", \"down\" or \"none\"");
    return *pull;
}

// Runs a board operation, turning its error into one that names the place.
template <typename Operation>
void Apply(const Place& place, Operation operation) {
    try {
        operation();
    } catch (const SimBoardError& e) {
        place.Fail(e.what());
    }
}

void ReadDevices(const json& devices, const Place& place, const std::filesystem::path& folder,
                 CSimBoard& board) {
    if (!devices.is_array() || devices.empty())
        place.Fail("expected a list of devices");
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const json& device = devices[i];
        const Place at = place[i];
        CheckKeys(device, at, {"ref", "bsdl", "package", "description"});
        const std::string ref = Text(Member(device, "ref", at), at["ref"]);
        SimDeviceDescription description;
        // Equal answers mean that both keys are present or neither is, and either case is an
        // error. The same test guards "net" against "pin" in faults and sources.
        if (device.contains("bsdl") == device.contains("description")) {
            at.Fail("give either \"bsdl\" or \"description\"");
        }
        if (device.contains("bsdl")) {
            // With std::filesystem the / operator drops folder when the right side is an absolute
            // path, so only relative paths are resolved against it.
            const std::filesystem::path file =
                folder / PathFromStored(Text(device["bsdl"], at["bsdl"]));
            const std::string package =
                device.contains("package") ? Text(device["package"], at["package"]) : "";
            std::string error;
            if (!ReadBsdlDevice(file, package, description, error))
                at["bsdl"].Fail(error);
        } else {
            // An inline description lists its pins itself, so a package would have no effect and
            // is refused instead of ignored.
            if (device.contains("package"))
                at["package"].Fail("only with \"bsdl\"");
            description = ReadDescription(device["description"], at["description"]);
        }
        // The description is moved into the board and must not be used after this; the next round
        // of the loop starts with a new one.
        Apply(at, [&] { board.AddDevice(ref, std::move(description)); });
    }
}

void ReadNets(const json& nets, const Place& place, CSimBoard& board) {
    if (!nets.is_array())
        place.Fail("expected a list of nets");
    for (std::size_t i = 0; i < nets.size(); ++i) {
        const json& net = nets[i];
        const Place at = place[i];
        CheckKeys(net, at, {"name", "pins", "pull"});
        const std::string name = Text(Member(net, "name", at), at["name"]);
        const json& pins = Member(net, "pins", at);
        if (!pins.is_array())
            at["pins"].Fail("expected a list of pins \"REF.PIN\"");
        std::vector<std::string> names;
        for (std::size_t k = 0; k < pins.size(); ++k) names.push_back(Text(pins[k], at["pins"][k]));
        // A net without "pull" is pulled up; a net without any pull has to say "none".
        const NetPull pull = net.contains("pull") ? ReadPull(net["pull"], at["pull"]) : NetPull::Up;
        Apply(at, [&] { board.AddNet(name, names, pull); });
    }
}

// The kind is read first because it decides which keys are allowed. CheckKeys therefore runs
// inside each branch, and a "level" in an "open" fault is reported as an unknown key. Callers must
// have checked that fault is an object, so that another type is not reported as a missing "kind".
void ReadFault(const json& fault, const Place& at, CSimBoard& board) {
    const std::string kind = Text(Member(fault, "kind", at), at["kind"]);
    if (kind == "open") {
        CheckKeys(fault, at, {"kind", "pin"});
        const std::string pin = Text(Member(fault, "pin", at), at["pin"]);
        Apply(at, [&] { board.SetPinOpen(pin, true); });
    } else if (kind == "short") {
        CheckKeys(fault, at, {"kind", "nets", "mode"});
        const json& nets = Member(fault, "nets", at);
        if (!nets.is_array() || nets.size() != 2)
            at["nets"].Fail("expected two nets");
        const std::string a = Text(nets[0], at["nets"][0]);
        const std::string b = Text(nets[1], at["nets"][1]);
        const std::string mode = Text(Member(fault, "mode", at), at["mode"]);
        if (mode != "and" && mode != "or")
            at["mode"].Fail("expected \"and\" or \"or\"");
        Apply(at, [&] {
            board.AddShort(a, b, mode == "and" ? ShortMode::WiredAnd : ShortMode::WiredOr);
        });
    } else if (kind == "stuck") {
        CheckKeys(fault, at, {"kind", "net", "pin", "level"});
        const int level = Level(Member(fault, "level", at), at["level"]);
        if (fault.contains("net") == fault.contains("pin"))
            at.Fail("give either \"net\" or \"pin\"");
        if (fault.contains("net")) {
            const std::string net = Text(fault["net"], at["net"]);
            Apply(at, [&] { board.SetNetStuck(net, level); });
        } else {
            const std::string pin = Text(fault["pin"], at["pin"]);
            Apply(at, [&] { board.SetPinStuck(pin, level); });
        }
    } else if (kind == "tdo_stuck" || kind == "ir_capture" || kind == "boundary_length" ||
               kind == "idcode") {
        // The device faults differ only in the name and type of their value, so one branch serves
        // all four: "tdo_stuck" takes "level", "boundary_length" takes "length", and the other two
        // take "value".
        const char* valueKey = kind == "tdo_stuck"         ? "level"
                               : kind == "boundary_length" ? "length"
                                                           : "value";
        CheckKeys(fault, at, {"kind", "device", valueKey});
        const std::string device = Text(Member(fault, "device", at), at["device"]);
        const json& value = Member(fault, valueKey, at);
        const Place valueAt = at[valueKey];
        Apply(at, [&] {
            // The faults are read, changed in one field and written back whole, so the device
            // keeps those set earlier: "tdo_stuck" followed by "idcode" on the same device leaves
            // both in force. Starting from an empty SimDeviceFaults would clear the first.
            SimDeviceFaults faults = board.DeviceFaults(device);
            if (kind == "tdo_stuck") {
                faults.tdoStuck = Level(value, valueAt);
            } else if (kind == "ir_capture") {
                faults.irCapture = Bits(value, valueAt);
            } else if (kind == "boundary_length") {
                faults.boundaryLength =
                    static_cast<std::size_t>(Integer(value, valueAt, 0, 1 << 20));
            } else {
                faults.idcode = Bits32(value, valueAt);
            }
            board.SetDeviceFaults(device, faults);
        });
    } else {
        at["kind"].Fail("unknown fault \"" + kind +
                        "\" (open, short, stuck, tdo_stuck, ir_capture, boundary_length, idcode)");
    }
}

// Builds the signal first and attaches it to a net or a pin at the end, so nothing on the board
// changes when a value is wrong. CheckKeys takes the keys of all kinds together; each kind reads
// only its own.
void ReadSource(const json& source, const Place& at, CSimBoard& board) {
    CheckKeys(source, at, {"pin", "net", "kind", "level", "period_ms", "values", "step_ms"});
    if (source.contains("net") == source.contains("pin"))
        at.Fail("give either \"net\" or \"pin\"");
    const std::string kind = Text(Member(source, "kind", at), at["kind"]);
    std::optional<SignalSource> signal;
    if (kind == "none") {
        // An empty optional is passed on to the board like any other source and means that the
        // present one is to be removed.
        signal.reset();
    } else if (kind == "constant") {
        signal = SignalSource::Constant(Level(Member(source, "level", at), at["level"]));
    } else if (kind == "clock") {
        const double period = Number(Member(source, "period_ms", at), at["period_ms"]);
        // Zero, negative numbers and NaN are all refused by this form of the test; step_ms is held
        // to the same rule.
        if (!(period > 0))
            at["period_ms"].Fail("must be more than 0");
        signal = SignalSource::Clock(period);
    } else if (kind == "pattern") {
        const std::string text = Text(Member(source, "values", at), at["values"]);
        std::vector<std::uint8_t> values;
        for (char c : text) {
            if (c != '0' && c != '1')
                at["values"].Fail("expected a text of 0 and 1");
            // Stores the levels as numbers, not characters: "0110" becomes 0, 1, 1, 0, in the
            // order of the text.
            values.push_back(static_cast<std::uint8_t>(c - '0'));
        }
        if (values.empty())
            at["values"].Fail("expected a text of 0 and 1");
        const double step = Number(Member(source, "step_ms", at), at["step_ms"]);
        if (!(step > 0))
            at["step_ms"].Fail("must be more than 0");
        signal = SignalSource::Pattern(std::move(values), step);
    } else {
        at["kind"].Fail("unknown source \"" + kind + "\" (constant, clock, pattern, none)");
    }
    if (source.contains("net")) {
        const std::string net = Text(source["net"], at["net"]);
        Apply(at, [&] { board.SetNetSource(net, signal); });
    } else {
        const std::string pin = Text(source["pin"], at["pin"]);
        Apply(at, [&] { board.SetPinSource(pin, signal); });
    }
}

template <typename Reader>
void ReadList(const json& root, const char* key, const Place& place, CSimBoard& board,
              Reader reader) {
    // The list is optional, and entries are applied one at a time in file order. When entry 2
    // fails, entries 0 and 1 are already on the board; during loading that does no harm because
    // LoadBoardText then discards the board.
    if (!root.contains(key))
        return;
    const json& list = root[key];
    if (!list.is_array())
        place[key].Fail("expected a list");
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (!list[i].is_object())
            place[key][i].Fail("expected an object");
        reader(list[i], place[key][i], board);
    }
}

}  // namespace

// The object check has to come before ReadFault, which looks up "kind" at once. With where set to
// "fault", a bad kind is reported as "fault.kind: ...".
void ApplyFaultJson(CSimBoard& board, const nlohmann::json& fault, const std::string& where) {
    const Place place(where);
    if (!fault.is_object())
        place.Fail("expected an object");
    ReadFault(fault, place, board);
}

void ApplySourceJson(CSimBoard& board, const nlohmann::json& source, const std::string& where) {
    const Place place(where);
    if (!source.is_object())
        place.Fail("expected an object");
    ReadSource(source, place, board);
}

std::unique_ptr<CSimBoard> LoadBoardText(const std::string& text,
                                         const std::filesystem::path& folder,
                                         const std::string& name) {
    json root;
    try {
        root = json::parse(text);
    } catch (const json::parse_error& e) {
        // nlohmann's text starts with "[json.exception.parse_error.101] ".
        const std::string what = e.what();
        const std::size_t end = what.find("] ");
        // Cuts the prefix through "] " and keeps the readable rest; a text without that mark is
        // used whole.
        throw BoardFileError(name + ": " +
                             (end == std::string::npos ? what : what.substr(end + 2)));
    }
    const Place place(name);
    CheckKeys(root, place, {"devices", "nets", "faults", "sources"});
    // Owned by the unique_ptr from the start, so an exception in one of the readers frees the
    // half-built board and the caller receives either a complete board or an error.
    auto board = std::make_unique<CSimBoard>();
    ReadDevices(Member(root, "devices", place), place["devices"], folder, *board);
    if (root.contains("nets"))
        ReadNets(root["nets"], place["nets"], *board);
    ReadList(root, "faults", place, *board, ReadFault);
    ReadList(root, "sources", place, *board, ReadSource);
    return board;
}

std::unique_ptr<CSimBoard> LoadBoard(const std::filesystem::path& path) {
    // A board of hundreds of parts and thousands of nets is well under 1 MB.
    constexpr std::uint64_t kMaxBoardFileBytes = 16 * 1024 * 1024;
    std::vector<std::uint8_t> bytes;
    std::error_code ec;
    if (!ReadFileBytes(path, bytes, kMaxBoardFileBytes, ec)) {
        if (ec == std::errc::file_too_large)
            throw BoardFileError(path.string() +
                                 ": larger than 16 MB, more than a board file holds");
        throw BoardFileError(path.string() + ": cannot read the file: " + ec.message());
    }
    // For a bare file name parent_path is empty, and BSDL paths are then relative to the current
    // directory. The full path serves as the name, so messages begin with it.
    return LoadBoardText(std::string(bytes.begin(), bytes.end()), path.parent_path(),
                         path.string());
}

std::optional<NetPull> NetPullFromText(std::string_view text) {
    if (EqualsNoCase(text, "up"))
        return NetPull::Up;
    if (EqualsNoCase(text, "down"))
        return NetPull::Down;
    if (EqualsNoCase(text, "none"))
        return NetPull::None;
    return std::nullopt;
}
