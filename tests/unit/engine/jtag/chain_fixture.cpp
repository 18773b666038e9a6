/*
 * Builds the surroundings that chain tests run in: a temporary BSDL library, simulated boards,
 * scripted user answers and the project's devices with their ports. Parts are registered in the
 * library first, then a board is made from the same BSDL files, and TestProject::Build turns
 * detected records into devices through the engine. SyntheticPart makes a small description in
 * memory for tests that need lengths or IDCODEs no demo file has.
 */
#include "chain_fixture.h"

#include <cstdlib>
#include <stdexcept>

#include "base/messages.h"
#include "base/strings.h"
#include "sim/board/board_file.h"
#include "sim/board/bsdl_device.h"
#include "support/paths.h"

SilentMessages::SilentMessages() : m_previous(SetMessageService(this)) {}
// Puts back the service that was active at construction, so nested instances must end in reverse
// order of their creation.
SilentMessages::~SilentMessages() {
    SetMessageService(m_previous);
}

TestBsdlLibrary::TestBsdlLibrary() {
    // A fresh library has no lists yet; what loading it says about that is not the test's.
    SilentMessages quiet;
    std::filesystem::create_directories(m_dir.Path() / "cbsdls");
    m_manager.LoadLibrary(m_dir.Path(), m_dir.Path() / "cbsdlu");
}

bool TestBsdlLibrary::Register(const std::filesystem::path& bsdl) {
    CBSDLFileInfoTable out;
    // On failure m_entries stays as it was, so CompiledFile does not see a file that was refused.
    if (!m_manager.RegisterBSDLFile(bsdl, out))
        return false;
    m_entries.insert(m_entries.end(), out.begin(), out.end());
    return true;
}

std::string TestBsdlLibrary::CompiledFile(const std::string& entity,
                                          const std::string& package) const {
    // The first match in registration order wins. With an empty package the entity alone decides,
    // so a part with several packages gives its earliest entry.
    for (const CBSDLFileInfo& e : m_entries)
        if (EqualsNoCase(e.m_device, entity) &&
            (package.empty() || EqualsNoCase(e.m_package, package)))
            return e.m_compiledFileName;
    return {};
}

void SwitchableTarget::Use(std::shared_ptr<IJtagTarget> target) {
    m_target = std::move(target);
    // Sent from the lowest bit, the six TMS bits are 1,1,1,1,1,0. Five ones bring a TAP to
    // Test-Logic-Reset from whatever state it is in, and the zero then moves it to Run-Test/Idle.
    const std::uint8_t tms = 0x1F;
    const std::uint8_t tdi = 0xFF;
    m_target->Clock(&tms, &tdi, nullptr, 6);
}

std::shared_ptr<CSimBoard> BuildBoard(const std::vector<ChainPart>& parts) {
    auto board = std::make_shared<CSimBoard>();
    for (const ChainPart& part : parts) {
        SimDeviceDescription description;
        std::string error;
        if (!ReadBsdlDevice(part.bsdl, part.package, description, error))
            throw SimBoardError(part.bsdl.string() + ": " + error);
        board->AddDevice(part.reference, std::move(description));
    }
    return board;
}

std::shared_ptr<CSimBoard> DemoBoard(TestBsdlLibrary& library) {
    // The parts are registered before the board is loaded, and the first one that fails ends the
    // set-up with its name in the exception.
    for (const char* file : {"kcpld24.bsd", "kbuf8.bsd", "ksram16.bsd"})
        if (!library.Register(DemoDir() / file))
            throw std::runtime_error(std::string("demo part does not register: ") + file);
    return std::shared_ptr<CSimBoard>(LoadBoard(DemoDir() / "demo-board.json"));
}

SimDeviceFaults Faults(std::optional<int> tdo, std::optional<std::uint64_t> capture,
                       std::optional<std::size_t> boundary, std::optional<std::uint32_t> id) {
    SimDeviceFaults f;
    f.tdoStuck = tdo;
    f.irCapture = capture;
    f.boundaryLength = boundary;
    f.idcode = id;
    return f;
}

bool ScriptedPrompts::AskRetry(bool& forcedOutput) {
    // The preset is recorded before an answer is looked up, so the dialog that ends in Cancel is
    // counted too.
    retryPresets.push_back(forcedOutput);
    if (retries.empty())
        return false;
    const Retry answer = retries.front();
    retries.pop_front();
    // A Cancel answer leaves the caller's check box value unchanged.
    if (answer.retry)
        forcedOutput = answer.forcedOutput;
    return answer.retry;
}

std::optional<CBSDLFileInfo> ScriptedPrompts::ChoosePackage(std::uint32_t idcode,
                                                            const CBSDLFileInfoTable& candidates) {
    choices.push_back(idcode);
    // The outer loop runs over the scripted packages, so their order decides and not the order of
    // the candidates. Nothing is removed from the list, so one entry can serve several choices.
    for (const std::string& package : packages)
        for (const CBSDLFileInfo& entry : candidates)
            if (EqualsNoCase(entry.m_package, package))
                return entry;
    return std::nullopt;
}

bool TestProject::Build(CJTAGManager& engine, const CIDeviceTable& records) {
    m_devices.clear();
    bool ok = true;
    for (std::size_t k = 0; k < records.size(); ++k) {
        CIDevice record = records[k];
        auto device = std::make_shared<CDevice>(record.m_deviceName);
        device->SetChainIndex(static_cast<int>(k));
        PortPtrList ports;
        if (!IsUnknownName(record.m_bsdlFileName))
            ok = engine.SetDeviceBSDL(ports, record) && ok;
        // The user's bypass choice and the detected values stay the record's.
        record.m_bypass = records[k].m_bypass;
        SetFromIDevice(*device, record);
        // Each port is tied to its device before the device takes the list.
        for (const auto& port : ports) port->SetDevice(device);
        device->SetPorts(ports);
        m_devices.push_back(device);
    }
    return ok;
}

std::shared_ptr<CPort> TestProject::Port(std::size_t device, const std::string& name) const {
    // The name is compared with its case, unlike the lookups in the library. A device index out of
    // range throws from at().
    for (const auto& port : m_devices.at(device)->GetPorts())
        if (port->GetOriginalName() == name)
            return port;
    throw std::out_of_range("no port " + name);
}

PortPtrList TestProject::AllPorts() const {
    PortPtrList all;
    for (const auto& device : m_devices)
        all.insert(all.end(), device->GetPorts().begin(), device->GetPorts().end());
    return all;
}

CBSDL SyntheticPart(const std::string& entity, int boundaryLength, std::uint32_t idcode,
                    std::vector<CPortCellmap> extraMaps) {
    CBSDL d;
    d.entityName = entity;
    d.packageName = "P1";
    d.instructionLength = 4;
    CInstructionTable& ins = d.AllocateInstructionTable();
    ins.push_back({"EXTEST", {0x0}, "", ""});
    ins.push_back({"SAMPLE", {0x1}, "", ""});
    ins.push_back({"IDCODE", {0x2}, "", ""});
    ins.push_back({"BYPASS", {0xF}, "", ""});
    d.idcode = idcode;
    d.idcodeMask = 0xFFFFFFFF;
    d.boundaryLength = boundaryLength;
    CBoundaryRegister& cells = d.AllocateBoundaryRegister();
    // Cells 0 to 2 are written below without a check, which is why the length must be at least 3.
    cells.resize(static_cast<std::size_t>(boundaryLength));
    for (int i = 0; i < boundaryLength; ++i) {
        cells[i].cellNumber = i;
        cells[i].portName = "*";
        cells[i].function = kCellInternal;
    }
    cells[0].function = kCellControl;
    // Y is driven by cell 1 and switched by control cell 0: a 0 there disables the output and
    // leaves it at high impedance. The input in cell 2 has kNoCell in that place.
    cells[1] = {1, "BC_1", "Y", kCellOutput3, kSafeX, 0, 0, kDisableZ};
    cells[2] = {2, "BC_1", "A", kCellInput, kSafeX, kNoCell, 0, kDisableNone};
    CPortCellmapTable& maps = d.AllocatePortCellmapTable();
    CPortCellmap y;
    y.portName = "Y";
    y.pinName = "1";
    y.portType = kPortOutput3;
    y.controlCell = 0;
    y.outputCell = 1;
    maps.push_back(y);
    CPortCellmap a;
    a.portName = "A";
    a.pinName = "2";
    a.portType = kPortInput;
    a.inputCell = 2;
    maps.push_back(a);
    // The extra maps come after Y and A and get no entry in the pin map below.
    for (auto& m : extraMaps) maps.push_back(std::move(m));
    CPinInfoTable& pins = d.AllocatePinMap();
    pins.packageName = "P1";
    pins.push_back({"Y", "1"});
    pins.push_back({"A", "2"});
    return d;
}
