#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/bsdl/bsdl.h"
#include "engine/jtag/idevice.h"
#include "engine/jtag/jtag_buffer.h"
#include "engine/jtag/jtag_device.h"
#include "engine/jtag/jtag_prompts.h"
#include "engine/jtag/probe_link.h"
#include "engine/jtag/quor_interface.h"
#include "engine/probe/communicator.h"
#include "model/device.h"
#include "model/port.h"

class CBSDLManager;

// The JTAG chain engine: detects the chain, matches its devices to library descriptions,
// connects a project's devices and checks the chain, and runs SAMPLE and EXTEST. Failures are
// shown as messages by the engine itself; callers see false. User-interface thread only.
//
// Chain order: device tables handed to the engine are nearest TDO first (engine order)
// unless a call says otherwise; project lists are nearest TDI first. A device at engine
// index i has project index n - 1 - i.
class IJTAGManager {
public:
    virtual ~IJTAGManager() = default;

    // The probe's JTAG set-up commands; failures are kept as the last probe error. True.
    virtual bool InitializeInterface() = 0;
    // Measures the chain, reads the IDCODEs, matches each device to the library and verifies
    // the chain. devices receives the records in project order; forcedOutput is the retry
    // dialog's preset and the user's last choice; atomModeUsed tells that ATOM mode was
    // switched on; cancelled that the user gave up on an undetectable chain.
    virtual bool DetectChain(CIDeviceTable& devices, std::int32_t& totalIRLength,
                             bool& forcedOutput, bool& atomModeUsed, bool& cancelled) = 0;
    // Takes records in engine order as the chain, loads their descriptions, measures and
    // verifies the chain, and writes what it learned back into the records.
    virtual bool ConnectDevices(CIDeviceTable& devices, std::int32_t& totalIRLength) = 0;
    // ConnectDevices for the project's devices (project order); on success each device takes
    // its record back.
    virtual bool ConnectProjectDevices(const DevicePtrList& devices,
                                       std::int32_t& totalIRLength) = 0;
    // Loads the record's compiled description, fills the record from it and creates the
    // device's ports into ports. False for the file "Unknown" or a file that does not load.
    virtual bool SetDeviceBSDL(PortPtrList& ports, CIDevice& device) = 0;
    // Drives the checked ports of drive (their output values and directions) and reads
    // readBack. The first EXTEST after a detection or connection loads the values with
    // PRELOAD first.
    virtual bool ExecuteEXTEST(const PortPtrList& drive, const PortPtrList& readBack) = 0;
    // Reads every port of the list. keepCapturedInputs: a driving bidirectional port keeps
    // the captured input (pin status list) instead of showing its output (sampling).
    virtual bool ExecuteSAMPLE(const PortPtrList& ports, bool keepCapturedInputs) = 0;
    // The chain's highest TCK frequency in Hz; devices whose BSDL gives none count with
    // defaultHz (0 means 2 MHz).
    virtual std::uint32_t GetMaxTCKFrequency(std::uint32_t defaultHz) = 0;
    // Measures the chain again: true when total IR length and device count are as stored.
    virtual bool IsChainUnchanged() = 0;
    // Not owned.
    virtual void SetBSDLManager(CBSDLManager* manager) = 0;
    // Why the last SAMPLE or EXTEST failed, when the probe told it (the text of the failed
    // scan's code); empty otherwise.
    virtual std::string GetMessage() const = 0;
};

class CJTAGManager : public IJTAGManager, public IChainClock {
public:
    static constexpr std::int32_t kBufferBytes = 4096;
    static constexpr std::int32_t kBufferBits = 32768;
    // The known word every SAMPLE and EXTEST shifts ahead of the data vector to check the
    // chain's length.
    static constexpr std::int32_t kChainCheckBits = 32;

    // The link and prompts are not owned and must outlive the engine.
    explicit CJTAGManager(IJTAGProbeLink& link = CommunicatorProbeLink(),
                          IJTAGPrompts* prompts = nullptr);
    ~CJTAGManager() override;
    CJTAGManager(const CJTAGManager&) = delete;
    CJTAGManager& operator=(const CJTAGManager&) = delete;

    // The process-wide engine (the one constructed last and not yet destroyed).
    static CJTAGManager* Instance();
    // Not owned; null restores the headless answers.
    void SetPrompts(IJTAGPrompts* prompts);

    bool InitializeInterface() override;
    bool DetectChain(CIDeviceTable& devices, std::int32_t& totalIRLength, bool& forcedOutput,
                     bool& atomModeUsed, bool& cancelled) override;
    bool ConnectDevices(CIDeviceTable& devices, std::int32_t& totalIRLength) override;
    bool ConnectProjectDevices(const DevicePtrList& devices, std::int32_t& totalIRLength) override;
    bool SetDeviceBSDL(PortPtrList& ports, CIDevice& device) override;
    bool ExecuteEXTEST(const PortPtrList& drive, const PortPtrList& readBack) override;
    bool ExecuteSAMPLE(const PortPtrList& ports, bool keepCapturedInputs) override;
    std::uint32_t GetMaxTCKFrequency(std::uint32_t defaultHz) override;
    bool IsChainUnchanged() override;
    void SetBSDLManager(CBSDLManager* manager) override { m_bsdlManager = manager; }
    std::string GetMessage() const override { return m_message; }

    // IChainClock: the automatic clock choice of the probe link.
    std::uint32_t GetMaxTCKFrequency() override { return GetMaxTCKFrequency(0); }

    // The connect flow's probe settings.
    // Switches the probe's forced output of the JTAG signals; the state applied.
    bool ApplyForcedOutput(bool wanted);
    bool SetAtomDeviceMode(bool on);
    // True when the probe reports ATOM device mode 1.
    bool GetAtomDeviceMode();

    // State, for the project, the windows and tests.
    std::int32_t GetMeasuredTotalIRLength() const { return m_measuredIRLength; }
    std::int32_t GetMeasuredDeviceCount() const { return m_measuredDeviceCount; }
    std::uint32_t GetLastProbeError() const { return m_probe.GetLastError(); }
    std::int32_t GetLastScanResult() const { return m_lastScanResult; }
    bool IsForcedOutput() const { return m_forcedOutput; }
    bool IsExtestActive() const { return m_extestActive; }
    const CJTAGDeviceTable& GetDevices() const { return m_devices; }
    // The records of the engine's table in project order.
    CIDeviceTable GetProjectRecords() const;

    // Chain checks (their messages are shown here).
    // Without probe traffic: IR lengths set, undescribed devices bypassed, the total as
    // measured.
    bool CheckDevices();
    // With the probe: total IR length, captured IR patterns, IDCODEs, boundary lengths.
    bool VerifyChain();
    // False, with a message naming both lengths, when a scan of the connect or SAMPLE of the
    // chain needs more bits than one probe command shifts.
    bool ChainFitsOneCommand();
    bool CheckCaptureIR();
    bool CheckIDCODE();
    bool CheckBoundaryLength();
    // The data bits the boundary length check shifts for a device's boundary register.
    std::int32_t BoundaryCheckBits(std::int32_t boundaryLength) const;

private:
    enum class MeasureMode { Detect, Connect };

    // Retry dialog loop after a failed measurement; true once a measurement succeeded.
    bool RetryMeasurement(MeasureMode mode, bool& forcedChoice, bool* atomModeUsed, bool& cancelled,
                          std::int32_t& totalIR, std::int32_t& count);
    bool Measure(MeasureMode mode, std::int32_t& totalIR, std::int32_t& count);
    void ResetScanState();
    void CopyToProjectOrder(CIDeviceTable& out) const;

    bool AssignBSDLByIDCODE(CJTAGDevice& device);
    void AssignBSDLFromProject(CJTAGDevice& device);
    // A description loaded from the library, or null (the library showed why).
    std::unique_ptr<CBSDL> LoadDescription(const std::string& compiledFileName) const;
    static void SetDeviceInfoFromBSDL(CJTAGDevice& device);
    static void CreateDevicePorts(PortPtrList& ports, const CBSDL& bsdl);

    void ShowDeviceError(int engineIndex, int stringId) const;
    void ShowDeviceText(int engineIndex, const std::string& text) const;
    int EngineIndexOf(const CPort& port) const;

    // Scan vectors.
    bool BuildIRVector(const char* instruction);
    bool PrepareDRVector();
    void PrepareOutputs();
    bool EncodeOutputs(const PortPtrList& drive);
    // Writes the control and output values of the output cell map into the vector: the safe
    // values of the layout, then the entries encoded for this scan (as composed, by words);
    // keepCapturedPins leaves output cells that are also their port's input cell alone.
    void ApplyOutputCells(CJTAGBuffer& buffer, bool keepCapturedPins = false) const;
    // The bits ApplyOutputCells writes, and their values, from the safe cells and the
    // encoded entries in table order; kept from the last EXTEST that encoded the same.
    void ComposeOutputCells();
    // The bits of mask in buffer := those of values.
    static void OverlayCells(CJTAGBuffer& buffer, const CJTAGBuffer& values,
                             const CJTAGBuffer& mask);
    // Ports sharing a control cell must all be driven, and set to drive it the same way.
    bool CheckControlCells(const PortPtrList& drive);
    bool DecodeCapture(const PortPtrList& ports, const CJTAGBuffer& buffer,
                       bool keepCapturedInputs);
    // Layouts of the chain (scan_layout.cpp), made once per connect or detection.
    struct PortSlot {
        int device = -1;                      // engine index; -1: the port is not in the chain
        const CPortCellmap* cells = nullptr;  // moved into the stream; null: unknown port
        int output = -1;                      // its entry in m_outputCells, -1: none
        // The first link of the port's control cell and device in m_controlLinks and the
        // first element of its name there; -1: none.
        int link = -1;
        int element = -1;
    };
    // What a check of the control cells found in one link.
    struct LinkUse {
        std::size_t marked = 0;  // elements marked
        bool enables = false;    // a port set to enable the cell
        bool disables = false;   // a port set to disable it
    };
    struct PreparedCells {
        CPortCellmap cells;
        bool valid = false;
    };
    struct PortListLayout {
        PortPtrList ports;  // held: no other port can take a listed one's address meanwhile
        std::vector<PortSlot> slots;
        // The positions of the ports with an output entry, in the entries' table order.
        std::vector<std::size_t> tableOrder;
        unsigned chain = 0;
    };
    static constexpr std::int64_t kSkipDevice = -1;
    void InvalidateLayouts();
    void EnsureChainLayout();
    // The layout of a port list (the same ports in the same order reuse it) and its slots.
    const PortListLayout& LayoutOf(const PortPtrList& ports);
    const std::vector<PortSlot>& SlotsOf(const PortPtrList& ports) { return LayoutOf(ports).slots; }
    // Per device the opcode of the instruction, kSkipDevice for a bypassed device or one
    // without it; false when a device in use lacks its description.
    bool OpcodesOf(const char* instruction, const std::vector<std::int64_t>*& out);
    // The link and element of a port (PortSlot::link, PortSlot::element).
    void FindControlLink(const CPort& port, PortSlot& slot) const;
    // How the port's setting drives its control cell: 1 enables, 0 disables, -1 neither (the
    // port cannot be encoded, or leaves the cell alone).
    int ControlWayOf(const CPort& port, const PortSlot& slot) const;
    bool DecodePort(CPort& port, const PortSlot& slot, const CJTAGBuffer& buffer,
                    bool keepCapturedInputs) const;
    // One scan of both vectors, checked against the chain: every described device's captured
    // instruction bits must end in binary 01, and a word of known bits shifted in before the
    // data vector must come out right behind the captured data bits. A mismatch shows the
    // chain error and fails.
    bool ScanVectors(bool throughAdapter);
    bool CheckScannedChain();

    CJTAGQUORInterface m_probe;
    IJTAGPrompts* m_prompts;
    bool m_extestActive = false;
    std::int32_t m_measuredIRLength = 0;
    std::int32_t m_measuredDeviceCount = 0;
    std::int32_t m_lastScanResult = 0;
    bool m_forcedOutput = false;
    std::string m_message;
    CJTAGDeviceTable m_devices;
    CBSDLManager* m_bsdlManager = nullptr;
    COutputPortCellmapTable m_outputCells;
    // Per engine device: port name -> its first entry in m_outputCells.
    std::vector<PortNameIndex> m_outputIndex;
    CControlCellLinkTable m_controlLinks;
    CJTAGBuffer m_irBuffer{kBufferBytes, kBufferBits};
    CJTAGBuffer m_drBuffer{kBufferBytes, kBufferBits};
    bool m_drPrepared = false;
    unsigned m_chain = 1;        // counts the chains laid out (connects, detections)
    unsigned m_layoutChain = 0;  // the chain the layouts below were made for
    std::vector<std::vector<PreparedCells>> m_deviceCells;  // per device, per cell map entry
    // Over the data vector of the layout: the output cell map at its defaults (outputs 0,
    // controls disabled), the bits it writes, and those without output cells that are their
    // port's input cell.
    CJTAGBuffer m_safeCells;
    CJTAGBuffer m_cellMask;
    CJTAGBuffer m_keptCellMask;
    // Entries of m_outputCells encoded for the current EXTEST, in table order.
    std::vector<std::size_t> m_encoded;
    // Per position of the drive list: its port was encoded by the current EXTEST.
    std::vector<char> m_portEncoded;
    // An encoded entry and the control and output values it drives.
    struct EncodedValues {
        std::size_t index;
        std::int32_t control;
        std::int32_t output;
        bool operator==(const EncodedValues&) const = default;
    };
    // The entries of m_encoded with their values; those the bits below were composed from,
    // and on which layout.
    std::vector<EncodedValues> m_encodedValues;
    std::vector<EncodedValues> m_composedValues;
    unsigned m_composedChain = 0;
    // ComposeOutputCells: values and bits written, without and with keepCapturedPins.
    CJTAGBuffer m_driveValues;
    CJTAGBuffer m_driveMask;
    CJTAGBuffer m_keptDriveValues;
    CJTAGBuffer m_keptDriveMask;
    // The links the last control cell check marked, and what it found in each link.
    std::vector<std::size_t> m_touchedLinks;
    std::vector<LinkUse> m_linkUse;
    // The data vector behind the flush word, as shifted.
    CJTAGBuffer m_scanBuffer;
    std::unordered_map<std::uint64_t, std::size_t> m_linkIndex;  // (device, cell) -> link
    std::vector<std::pair<std::string, std::vector<std::int64_t>>> m_opcodes;
    std::array<PortListLayout, 4> m_listLayouts;
    std::size_t m_nextLayout = 0;
};
