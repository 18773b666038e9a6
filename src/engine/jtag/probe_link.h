#pragma once

#include <cstdint>

class CQUORCommunicator;

// The probe commands the chain engine sends, with the probe link's results: 0 for success,
// otherwise a program code (53 while another command runs). Scan buffers hold the TDI bits
// on entry and the captured TDO bits on success, bit i in word i/32 at bit i mod 32.
// chainKnown is 1 with the measured total IR length in irTotal, else both are 0.
class IJTAGProbeLink {
public:
    virtual ~IJTAGProbeLink() = default;

    virtual int GetJtagClock(std::uint32_t* hz) = 0;
    virtual int JtagCommand18() = 0;
    virtual int JtagCommand19() = 0;
    virtual int JtagCommand1C() = 0;
    virtual int JtagCommand2B() = 0;
    virtual int SetJtagOption0E(std::uint32_t v) = 0;
    virtual int SetJtagOption3D(std::uint32_t v) = 0;
    virtual int GetForcedOutput(std::uint32_t* v) = 0;
    virtual int SetForcedOutput(std::uint32_t v) = 0;
    virtual int GetAtomMode(std::uint32_t* v) = 0;
    virtual int SetAtomMode(std::uint32_t on) = 0;
    // Test-Logic-Reset, then Run-Test/Idle.
    virtual int ResetTap() = 0;

    virtual int ScanIrDr(std::uint32_t* ir, std::uint32_t irBits, std::uint32_t* dr,
                         std::uint32_t drBits, std::uint32_t chainKnown, std::uint32_t irTotal,
                         bool reset) = 0;
    virtual int ScanDr(std::uint32_t* bits, std::uint32_t n, std::uint32_t chainKnown,
                       std::uint32_t irTotal, bool reset) = 0;
    virtual int ScanIr(std::uint32_t* bits, std::uint32_t n, std::uint32_t chainKnown,
                       std::uint32_t irTotal, bool reset) = 0;
};

// The probe link of the program: a given communicator, or the process-wide one at each
// command (code 12, driver not open, while there is none).
class CCommunicatorProbeLink final : public IJTAGProbeLink {
public:
    explicit CCommunicatorProbeLink(CQUORCommunicator* communicator = nullptr)
        : m_communicator(communicator) {}

    int GetJtagClock(std::uint32_t* hz) override;
    int JtagCommand18() override;
    int JtagCommand19() override;
    int JtagCommand1C() override;
    int JtagCommand2B() override;
    int SetJtagOption0E(std::uint32_t v) override;
    int SetJtagOption3D(std::uint32_t v) override;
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

private:
    CQUORCommunicator* Link() const;
    CQUORCommunicator* m_communicator;
};

// The link to the process-wide communicator.
IJTAGProbeLink& CommunicatorProbeLink();
