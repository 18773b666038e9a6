/*
 * Binds the USB and HID device libraries at run time and puts their devices behind one numbering.
 * A port's Load drives the sequence: the subclass's Bind fills a function table, then enter, open,
 * configure and exit run through it, and a failing step unloads the port again. Send and Receive,
 * for instance, then test m_loaded, reach the table through the subclass's Call functions and give
 * the outcome to Check, which reports failures to the traffic monitor. QuorUsbHid holds one port
 * of each kind and tracks which is current. USB bindings share a process-wide close count to
 * notice a connection closed by another binding.
 */
#include "probe_interface/quor_usb_hid.h"

#include <atomic>
#include <cstdio>

#include "probe_interface/layout.h"
#include "probe_interface/library_loader.h"
#include "probe_interface/peep.h"
#include "probe_interface/program_warnings.h"

namespace quordll {
namespace {

template <class F> bool BindOne(void* module, const char* name, F& out)
{
    // Written even when the name is missing: the entry is then null, and the optional functions
    // are tested for that before a call.
    out = reinterpret_cast<F>(CurrentLibraryLoader().Symbol(module, name));
    return out != nullptr;
}

}  // namespace

// --- the common port -----------------------------------------------------------------------

bool QuorPort::Check(bool ok, const char* call, const char* result)
{
    // Formats nothing while no monitor is attached. With one, a failed USB close posts
    // "QUORUSB_Close(); " and then the result text as a second record. ok comes back unchanged, so
    // a call can be tested in place.
    if (!ok && m_peep.IsActive()) {
        m_peep.PostText("%s_%s; ", m_prefix, call);
        m_peep.PostText("%s", result);
    }
    return ok;
}

int QuorPort::Load(int instanceId)
{
    Unload();
    if (!Bind()) {
        return kFailure;
    }
    // Set before the device is open because Configure goes through SetMode, which refuses while
    // m_loaded is false.
    m_loaded = true;
    if (!Check(Ok(CallInitEnter()), "InitEnter()")) {
        Unload();
        return kFailure;
    }
    if (!Check(Ok(CallOpen()), "Open()") || Configure(instanceId) != 0) {
        // InitEnter has succeeded by now, so InitExit is still called to match it, and before
        // Unload, which deletes the table the call goes through.
        CallInitExit();
        Unload();
        return kFailure;
    }
    if (!Check(Ok(CallInitExit()), "InitExit()")) {
        Unload();
        return kFailure;
    }
    return 0;
}

int QuorPort::SetMode(int mode, int value)
{
    if (!m_loaded) {
        return kFailure;
    }
    // Ok looks at the low byte alone: 0x0101 is a success, 0x0100 a failure.
    if (Ok(CallSetMode(mode, value))) {
        return 0;
    }
    // Built only after a failure. Two ints of at most 11 characters each give 33 characters, which
    // fit with the terminator.
    char call[48];
    std::snprintf(call, sizeof call, "SetMode(%d, %d)", mode, value);
    Check(false, call);
    return kFailure;
}

int QuorPort::SetTimeOutMs(int ms)
{
    if (!m_loaded) {
        return kFailure;
    }
    // The call hands back no result, so the 0 below says only that a library is loaded.
    CallSetTimeOutMs(ms);
    return 0;
}

int QuorPort::Send(int len, const std::uint8_t* packet)
{
    if (!m_loaded) {
        return kFailure;
    }
    return Check(Ok(CallSend(len, packet)), "SndToEcp()") ? 0 : kSendFailed;
}

int QuorPort::Receive(std::uint16_t* len, std::uint8_t* buf)
{
    if (!m_loaded) {
        // An unloaded port gives the receive code here, while Send gives the general failure code
        // in that case.
        return kReceiveFailed;
    }
    return Check(Ok(CallReceive(len, buf)), "RcvFromEcp()") ? 0 : kReceiveFailed;
}

std::uint32_t QuorPort::GetProductId(int n)
{
    if (!m_loaded) {
        return 0;
    }
    const std::uint32_t id = CallGetProductId(n);
    char call[48];
    std::snprintf(call, sizeof call, "GetProductId(%d)", n);
    // Only the low 16 bits decide: 0x00010000 counts as no device and is reported, yet the caller
    // still gets the whole id.
    if (!Check((id & 0xFFFF) != 0, call, "return 0;\n")) {
        WarnProblem();  // the end of the devices, or one left out
    }
    return id;
}

bool QuorPort::SelConnectNo(int n)
{
    if (!m_loaded) {
        return false;
    }
    char call[48];
    std::snprintf(call, sizeof call, "SelConnectNo(%d)", n);
    if (!Check(Ok(CallSelConnectNo(n)), call)) {
        WarnProblem();
        return false;
    }
    return true;
}

void QuorPort::WarnProblem()
{
    char text[512] = {};
    const int length = CallProblem(text, sizeof text);
    if (length <= 0) {
        return;
    }
    text[sizeof text - 1] = 0;
    // Only the last text is remembered: scans that keep meeting the same problem stay quiet, while
    // texts A, B, A are shown three times.
    if (m_problemShown != text) {
        m_problemShown = text;
        ShowProgramWarning(text);
    }
}

int QuorPort::GetConnectNo()
{
    if (!m_loaded) {
        return 0xFFFF;
    }
    const int n = CallGetConnectNo();
    Check(n != 0xFFFF, "GetConnectNo()", "return 0xffff;\n");
    return n;
}

// --- USB -----------------------------------------------------------------------------------

struct QuorUsb::Functions {
    int (*open)();
    int (*close)();
    int (*setTimeOutMs)(int);
    int (*sndToEcp)(int, const std::uint8_t*);
    int (*rcvFromEcp)(std::uint16_t*, std::uint8_t*);
    int (*relAccessPrivilege)();
    int (*getConnectNo)();
    std::uint32_t (*getProductId)(int);
    int (*setMode)(int, int);
    int (*setPipeInOut)(int, int);
    int (*initEnter)();
    int (*initExit)();
    int (*getOutPipeMaxPacketSize)();
    int (*enablePipe)();
    int (*selConnectNo)(int);
    int (*getHolderPid)();  // optional: not every device library names the holder
    int (*getProblem)(char*, int);  // optional
};

bool QuorUsb::Bind()
{
    void* module = CurrentLibraryLoader().Open("libquorusb.so");
    if (module == nullptr) {
        return false;
    }
    auto* fn = new Functions {};
    // The chain stops at the first missing name, and one missing name rejects the whole library.
    const bool bound =
        BindOne(module, "QUORUSB_Open", fn->open) && BindOne(module, "QUORUSB_Close", fn->close) &&
        BindOne(module, "QUORUSB_SetTimeOutMs", fn->setTimeOutMs) &&
        BindOne(module, "QUORUSB_SndToEcp", fn->sndToEcp) &&
        BindOne(module, "QUORUSB_RcvFromEcp", fn->rcvFromEcp) &&
        BindOne(module, "QUORUSB_RelAccessPrivilege", fn->relAccessPrivilege) &&
        BindOne(module, "QUORUSB_GetConnectNo", fn->getConnectNo) &&
        BindOne(module, "QUORUSB_GetProductId", fn->getProductId) &&
        BindOne(module, "QUORUSB_SetMode", fn->setMode) &&
        BindOne(module, "QUORUSB_SetPipeInOut", fn->setPipeInOut) &&
        BindOne(module, "QUORUSB_InitEnter", fn->initEnter) &&
        BindOne(module, "QUORUSB_InitExit", fn->initExit) &&
        BindOne(module, "QUORUSB_GetOutPipeMaxPacketSize", fn->getOutPipeMaxPacketSize) &&
        BindOne(module, "QUORUSB_EnablePipe", fn->enablePipe) &&
        BindOne(module, "QUORUSB_SelConnectNo", fn->selConnectNo);
    // Kept out of the chain above so that a library without these two names still binds; their
    // callers then answer 0.
    BindOne(module, "QUORUSB_GetHolderPid", fn->getHolderPid);
    BindOne(module, "QUORUSB_GetProblem", fn->getProblem);
    if (!bound) {
        delete fn;
        CurrentLibraryLoader().Close(module);
        return false;
    }
    // Stored only after a full bind, so a non-null m_fn tells Unload that there is a module to
    // close and a table to delete.
    m_module = module;
    m_fn = fn;
    return true;
}

namespace {

// Closes of the device by any binding of the process: the device library has one connection
// per process, so a close by one handle closes it under every other.
std::atomic<unsigned>& UsbCloses()
{
    static std::atomic<unsigned> closes {0};
    return closes;
}

}  // namespace

void QuorUsb::Unload()
{
    if (m_fn == nullptr) {
        return;
    }
    // With two bindings opened at count 3, the first to unload closes the device and raises the
    // count to 4. The second then sees 4 against its own 3 and skips the close, which could
    // otherwise hit a connection opened since by another binding.
    if (m_loaded && !ClosedUnder()) {
        Check(Ok(m_fn->close()), "Close()");
        UsbCloses().fetch_add(1);
    }
    // Comes after the device close, since the table's pointers lead into this module.
    CurrentLibraryLoader().Close(m_module);
    delete m_fn;
    m_fn = nullptr;
    m_module = nullptr;
    m_loaded = false;
}

int QuorUsb::Configure(int)
{
    // SetMode fails on an unloaded port, so the direct calls through m_fn below are reached only
    // with a table in place.
    if (SetMode(1, 1) != 0 || SetMode(2, 1) != 0 ||
        !Check(Ok(m_fn->enablePipe()), "EnablePipe()")) {
        return kFailure;
    }
    const int size = m_fn->getOutPipeMaxPacketSize();
    Check(size != 0, "GetOutPipeMaxPacketSize()", "return 0;\n");
    // A size of 512 sets mode 3 to 1 and leaves m_smallPipe false, so SmallPipe does nothing
    // later. A size of 0 is posted as a failure but goes on as a small pipe.
    if (SetMode(3, size > 64 ? 1 : 0) != 0) {
        return kFailure;
    }
    m_smallPipe = size <= 64;
    return (SetMode(5, 1) == 0 && SetMode(7, 1) == 0) ? 0 : kFailure;
}

int QuorUsb::CountDevices()
{
    int n = 0;
    // Asks the library directly instead of through GetProductId, so the expected end of the list
    // is not posted as a failure. The bound keeps the count from passing 0xFFFF, the value that
    // means no device.
    while (m_loaded && n < 0xFFFF && (m_fn->getProductId(n) & 0xFFFF) != 0) {
        ++n;
    }
    WarnProblem();
    return n;
}

int QuorUsb::CallInitEnter() { return m_fn->initEnter(); }
int QuorUsb::CallInitExit() { return m_fn->initExit(); }

bool QuorUsb::ClosedUnder() const
{
    // Tested for difference, not order, so a wrapped counter still shows a close.
    return m_loaded && UsbCloses().load() != m_closesAtOpen;
}

int QuorUsb::Reopen(int instanceId)
{
    if (!ClosedUnder()) {
        return 0;
    }
    // CallOpen overwrites the stored count. Putting the old one back after a failure keeps
    // ClosedUnder true, so the next Reopen tries again and Unload leaves the device alone.
    const unsigned stale = m_closesAtOpen.load();
    if (!Check(Ok(CallOpen()), "Open()") || Configure(instanceId) != 0) {
        m_closesAtOpen = stale;
        return kFailure;
    }
    return 0;
}

int QuorUsb::CallOpen()
{
    // Read before the open: a close by another binding that lands meanwhile then shows as a
    // difference instead of being missed.
    m_closesAtOpen = UsbCloses().load();
    return m_fn->open();
}

int QuorUsb::CallSetMode(int mode, int value) { return m_fn->setMode(mode, value); }
void QuorUsb::CallSetTimeOutMs(int ms) { m_fn->setTimeOutMs(ms); }
int QuorUsb::CallSend(int len, const std::uint8_t* packet) { return m_fn->sndToEcp(len, packet); }
int QuorUsb::CallReceive(std::uint16_t* len, std::uint8_t* buf) { return m_fn->rcvFromEcp(len, buf); }
std::uint32_t QuorUsb::CallGetProductId(int n) { return m_fn->getProductId(n); }
int QuorUsb::CallSelConnectNo(int n) { return m_fn->selConnectNo(n); }
int QuorUsb::CallGetConnectNo() { return m_fn->getConnectNo(); }
int QuorUsb::CallHolderPid() { return m_fn->getHolderPid != nullptr ? m_fn->getHolderPid() : 0; }
int QuorUsb::CallProblem(char* text, int space)
{
    return m_fn->getProblem != nullptr ? m_fn->getProblem(text, space) : 0;
}

// --- HID -----------------------------------------------------------------------------------

struct QuorHid::Functions {
    // Its result is the first argument of each function below, so it has to be called before them.
    void* (*createHandle)();
    void (*closeHandle)(void*);
    int (*open)(void*);
    int (*close)(void*);
    int (*setTimeOutMs)(void*, int);
    int (*sndToEcp)(void*, int, const std::uint8_t*);
    int (*rcvFromEcp)(void*, std::uint16_t*, std::uint8_t*);
    int (*relAccessPrivilege)(void*);
    int (*getConnectNo)(void*);
    std::uint32_t (*getProductId)(void*, int);
    int (*setMode)(void*, int, int);
    int (*initEnter)(void*);
    int (*initExit)(void*);
    int (*enablePipe)(void*);
    int (*selConnectNo)(void*, int);
    int (*getHolderPid)(void*);  // optional
    int (*getProblem)(void*, char*, int);  // optional
};

bool QuorHid::Bind()
{
    void* module = CurrentLibraryLoader().Open("libquorhid.so");
    if (module == nullptr) {
        return false;
    }
    auto* fn = new Functions {};
    const bool bound =
        BindOne(module, "QUORHID_CreateHandle", fn->createHandle) &&
        BindOne(module, "QUORHID_CloseHandle", fn->closeHandle) &&
        BindOne(module, "QUORHID_Open", fn->open) && BindOne(module, "QUORHID_Close", fn->close) &&
        BindOne(module, "QUORHID_SetTimeOutMs", fn->setTimeOutMs) &&
        BindOne(module, "QUORHID_SndToEcp", fn->sndToEcp) &&
        BindOne(module, "QUORHID_RcvFromEcp", fn->rcvFromEcp) &&
        BindOne(module, "QUORHID_RelAccessPrivilege", fn->relAccessPrivilege) &&
        BindOne(module, "QUORHID_GetConnectNo", fn->getConnectNo) &&
        BindOne(module, "QUORHID_GetProductId", fn->getProductId) &&
        BindOne(module, "QUORHID_SetMode", fn->setMode) &&
        BindOne(module, "QUORHID_InitEnter", fn->initEnter) &&
        BindOne(module, "QUORHID_InitExit", fn->initExit) &&
        BindOne(module, "QUORHID_EnablePipe", fn->enablePipe) &&
        BindOne(module, "QUORHID_SelConnectNo", fn->selConnectNo);
    BindOne(module, "QUORHID_GetHolderPid", fn->getHolderPid);
    BindOne(module, "QUORHID_GetProblem", fn->getProblem);
    if (!bound) {
        delete fn;
        CurrentLibraryLoader().Close(module);
        return false;
    }
    m_module = module;
    m_fn = fn;
    // Made here because InitEnter, the next step of Load, already needs it.
    m_instance = m_fn->createHandle();
    return true;
}

void QuorHid::Unload()
{
    if (m_fn == nullptr) {
        return;
    }
    if (m_loaded) {
        Check(Ok(m_fn->close(m_instance)), "Close()");
    }
    // The order matters: the device is closed through the handle, the handle is freed by the
    // library, and only then is the library closed.
    m_fn->closeHandle(m_instance);
    m_instance = nullptr;
    CurrentLibraryLoader().Close(m_module);
    delete m_fn;
    m_fn = nullptr;
    m_module = nullptr;
    m_loaded = false;
}

int QuorHid::Configure(int instanceId)
{
    // Stops at the first mode that fails. Unlike USB, the instance id is passed on, as the value
    // of mode 9.
    return (SetMode(2, 1) == 0 && SetMode(7, 1) == 0 && SetMode(9, instanceId) == 0) ? 0
                                                                                    : kFailure;
}

int QuorHid::CallInitEnter() { return m_fn->initEnter(m_instance); }
int QuorHid::CallHolderPid()
{
    return m_fn->getHolderPid != nullptr ? m_fn->getHolderPid(m_instance) : 0;
}
int QuorHid::CallProblem(char* text, int space)
{
    return m_fn->getProblem != nullptr ? m_fn->getProblem(m_instance, text, space) : 0;
}
int QuorHid::CallInitExit() { return m_fn->initExit(m_instance); }
int QuorHid::CallOpen() { return m_fn->open(m_instance); }
int QuorHid::CallSetMode(int mode, int value) { return m_fn->setMode(m_instance, mode, value); }
void QuorHid::CallSetTimeOutMs(int ms) { m_fn->setTimeOutMs(m_instance, ms); }
int QuorHid::CallSend(int len, const std::uint8_t* packet)
{
    return m_fn->sndToEcp(m_instance, len, packet);
}
int QuorHid::CallReceive(std::uint16_t* len, std::uint8_t* buf)
{
    return m_fn->rcvFromEcp(m_instance, len, buf);
}
std::uint32_t QuorHid::CallGetProductId(int n) { return m_fn->getProductId(m_instance, n); }
int QuorHid::CallSelConnectNo(int n) { return m_fn->selConnectNo(m_instance, n); }
int QuorHid::CallGetConnectNo() { return m_fn->getConnectNo(m_instance); }

// --- the multiplexer -----------------------------------------------------------------------

int QuorUsbHid::Open(int instanceId)
{
    // Both libraries are tried even when the first one loads, as their devices share one
    // numbering. The -1 for USB not offered counts as a failure below.
    const int usb = m_usbOffered ? m_usb.Load(instanceId) : -1;
    const int hid = m_hid.Load(instanceId);
    if (usb != 0 && hid != 0) {
        return usb;
    }
    // When both loaded, neither branch runs and m_port keeps its value, which is 1 (HID) at the
    // start and after Close.
    if (usb != 0) {
        m_port = 1;
    } else if (hid != 0) {
        m_port = 0;
    }
    return 0;
}

void QuorUsbHid::Close()
{
    m_usb.Unload();
    m_hid.Unload();
    m_port = 1;
}

int QuorUsbHid::UsbCount()
{
    return m_usbOffered ? m_usb.CountDevices() : 0;
}

std::uint32_t QuorUsbHid::GetProductId(int n)
{
    if (n < 0) {
        return 0;
    }
    // Counted anew on each call, so the split follows the devices present. With 2 USB devices, n =
    // 1 is USB device 1 and n = 3 is HID device 1.
    const int u = UsbCount();
    return n < u ? m_usb.GetProductId(n) : m_hid.GetProductId(n - u);
}

bool QuorUsbHid::SelConnectNo(int n, bool configure, int instanceId)
{
    if (n < 0) {
        return false;
    }
    const int u = UsbCount();
    QuorPort& port = n < u ? static_cast<QuorPort&>(m_usb) : m_hid;
    // Switched before the selection is tried, so Current() is the port of n even when the
    // selection fails.
    m_port = n < u ? 0 : 1;
    if (!port.SelConnectNo(n < u ? n : n - u)) {
        return false;
    }
    return !configure || port.Configure(instanceId) == 0;
}

int QuorUsbHid::GetConnectNo()
{
    if (m_port == 0) {
        return m_usb.GetConnectNo();
    }
    const int n = m_hid.GetConnectNo();
    // The reverse of the split in SelConnectNo: HID device 1 behind 2 USB devices is number 3.
    // 0xFFFF passes unshifted, or it would no longer read as none.
    return (n != 0xFFFF && m_usbOffered) ? n + UsbCount() : n;
}

int QuorUsbHid::DisableUsb()
{
    // Refused with 0 while USB is the current port. Otherwise HID devices are numbered from 0 from
    // now on, and a USB port already loaded stays loaded until Close.
    if (m_port == 0) {
        return 0;
    }
    m_usbOffered = false;
    return 1;
}

}  // namespace quordll
