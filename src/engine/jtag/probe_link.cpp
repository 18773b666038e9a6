/*
 * Passes each probe command of the chain engine on to a communicator and returns its result code
 * unchanged. Every method finds the communicator anew through Link(), so a link built without one
 * follows whatever the process-wide instance is at that moment. When there is none, the method
 * returns the driver-not-open code and leaves the caller's buffers and out values untouched.
 */
#include "engine/jtag/probe_link.h"

#include "engine/probe/communicator.h"
#include "engine/probe/probe_codes.h"

// A communicator given at construction takes precedence over the process-wide one. The link never
// deletes it, so it has to stay alive as long as commands go through this object.
CQUORCommunicator* CCommunicatorProbeLink::Link() const {
    return m_communicator != nullptr ? m_communicator : CQUORCommunicator::Instance();
}

// Link() is called once per command, so the pointer that is tested is also the one that is used.
// Both outcomes return, which makes the macro the whole body of a method. The call text is pasted
// behind link->, so its arguments must be the method's own parameter names, and none of them may
// be called link.
#define KELMORA_FORWARD(call)                                             \
    do {                                                                  \
        CQUORCommunicator* link = Link();                                 \
        return link != nullptr ? link->call : probe_code::kDriverNotOpen; \
    } while (false)

int CCommunicatorProbeLink::GetJtagClock(std::uint32_t* hz) {
    KELMORA_FORWARD(GetJtagClock(hz));
}
int CCommunicatorProbeLink::JtagCommand18() {
    KELMORA_FORWARD(JtagCommand18());
}
int CCommunicatorProbeLink::JtagCommand19() {
    KELMORA_FORWARD(JtagCommand19());
}
int CCommunicatorProbeLink::JtagCommand1C() {
    KELMORA_FORWARD(JtagCommand1C());
}
int CCommunicatorProbeLink::JtagCommand2B() {
    KELMORA_FORWARD(JtagCommand2B());
}
int CCommunicatorProbeLink::SetJtagOption0E(std::uint32_t v) {
    KELMORA_FORWARD(SetJtagOption0E(v));
}
int CCommunicatorProbeLink::SetJtagOption3D(std::uint32_t v) {
    KELMORA_FORWARD(SetJtagOption3D(v));
}
int CCommunicatorProbeLink::GetForcedOutput(std::uint32_t* v) {
    KELMORA_FORWARD(GetForcedOutput(v));
}
int CCommunicatorProbeLink::SetForcedOutput(std::uint32_t v) {
    KELMORA_FORWARD(SetForcedOutput(v));
}
int CCommunicatorProbeLink::GetAtomMode(std::uint32_t* v) {
    KELMORA_FORWARD(GetAtomMode(v));
}
int CCommunicatorProbeLink::SetAtomMode(std::uint32_t on) {
    KELMORA_FORWARD(SetAtomMode(on));
}
int CCommunicatorProbeLink::ResetTap() {
    KELMORA_FORWARD(ResetTap());
}

int CCommunicatorProbeLink::ScanIrDr(std::uint32_t* ir, std::uint32_t irBits, std::uint32_t* dr,
                                     std::uint32_t drBits, std::uint32_t chainKnown,
                                     std::uint32_t irTotal, bool reset) {
    KELMORA_FORWARD(ScanIrDr(ir, irBits, dr, drBits, chainKnown, irTotal, reset));
}

int CCommunicatorProbeLink::ScanDr(std::uint32_t* bits, std::uint32_t n, std::uint32_t chainKnown,
                                   std::uint32_t irTotal, bool reset) {
    KELMORA_FORWARD(ScanDr(bits, n, chainKnown, irTotal, reset));
}

int CCommunicatorProbeLink::ScanIr(std::uint32_t* bits, std::uint32_t n, std::uint32_t chainKnown,
                                   std::uint32_t irTotal, bool reset) {
    KELMORA_FORWARD(ScanIr(bits, n, chainKnown, irTotal, reset));
}

#undef KELMORA_FORWARD

// The link is built on the first call and holds no communicator, so callers may take this
// reference before a communicator exists.
IJTAGProbeLink& CommunicatorProbeLink() {
    static CCommunicatorProbeLink link;
    return link;
}
