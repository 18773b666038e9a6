#include "probe_interface/quor_usb_hid.h"

#include <cstdio>

#include "probe_interface/layout.h"
#include "probe_interface/library_loader.h"
#include "probe_interface/peep.h"

namespace quordll {
namespace {

bool Ok(int result)
{
    return (result & 0xFF) == 1;
}

template <class F> bool Bind(void* module, const char* name, F& out)
{
    out = reinterpret_cast<F>(CurrentLibraryLoader().Symbol(module, name));
    return out != nullptr;
}

}  // namespace

void QuorPort::TraceFailure(const char* call, const char* result)
{
    if (m_peep.IsActive()) {
        m_peep.PostText("%s", call);
        m_peep.PostText("%s", result);
    }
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
};

int QuorUsb::Load(int instanceId)
{
    Unload();
    LibraryLoader& loader = CurrentLibraryLoader();
    void* module = loader.Open("libquorusb.so");
    if (module == nullptr) {
        return kFailure;
    }
    auto* fn = new Functions {};
    const bool bound =
        Bind(module, "QUORUSB_Open", fn->open) && Bind(module, "QUORUSB_Close", fn->close) &&
        Bind(module, "QUORUSB_SetTimeOutMs", fn->setTimeOutMs) &&
        Bind(module, "QUORUSB_SndToEcp", fn->sndToEcp) &&
        Bind(module, "QUORUSB_RcvFromEcp", fn->rcvFromEcp) &&
        Bind(module, "QUORUSB_RelAccessPrivilege", fn->relAccessPrivilege) &&
        Bind(module, "QUORUSB_GetConnectNo", fn->getConnectNo) &&
        Bind(module, "QUORUSB_GetProductId", fn->getProductId) &&
        Bind(module, "QUORUSB_SetMode", fn->setMode) &&
        Bind(module, "QUORUSB_SetPipeInOut", fn->setPipeInOut) &&
        Bind(module, "QUORUSB_InitEnter", fn->initEnter) &&
        Bind(module, "QUORUSB_InitExit", fn->initExit) &&
        Bind(module, "QUORUSB_GetOutPipeMaxPacketSize", fn->getOutPipeMaxPacketSize) &&
        Bind(module, "QUORUSB_EnablePipe", fn->enablePipe) &&
        Bind(module, "QUORUSB_SelConnectNo", fn->selConnectNo);
    if (!bound) {
        delete fn;
        loader.Close(module);
        return kFailure;
    }
    m_module = module;
    m_fn = fn;
    if (!Ok(m_fn->initEnter())) {
        TraceFailure("QUORUSB_InitEnter(); ", "return false;\n");
        Unload();
        return kFailure;
    }
    if (!Ok(m_fn->open())) {
        TraceFailure("QUORUSB_Open(); ", "return false;\n");
        m_fn->initExit();
        Unload();
        return kFailure;
    }
    if (Configure(instanceId) != 0) {
        m_fn->initExit();
        Unload();
        return kFailure;
    }
    if (!Ok(m_fn->initExit())) {
        TraceFailure("QUORUSB_InitExit(); ", "return false;\n");
        Unload();
        return kFailure;
    }
    return 0;
}

void QuorUsb::Unload()
{
    if (m_module == nullptr) {
        return;
    }
    if (!Ok(m_fn->close())) {
        TraceFailure("QUORUSB_Close(); ", "return false;\n");
    }
    CurrentLibraryLoader().Close(m_module);
    delete m_fn;
    m_fn = nullptr;
    m_module = nullptr;
}

int QuorUsb::Configure(int)
{
    if (SetMode(1, 1) != 0 || SetMode(2, 1) != 0) {
        return kFailure;
    }
    if (!Ok(m_fn->enablePipe())) {
        TraceFailure("QUORUSB_EnablePipe(); ", "return false;\n");
        return kFailure;
    }
    const int size = m_fn->getOutPipeMaxPacketSize();
    if (size == 0) {
        TraceFailure("QUORUSB_GetOutPipeMaxPacketSize(); ", "return 0;\n");
    }
    if (SetMode(3, size > 64 ? 1 : 0) != 0) {
        return kFailure;
    }
    m_smallPipe = size <= 64;
    return (SetMode(5, 1) == 0 && SetMode(7, 1) == 0) ? 0 : kFailure;
}

int QuorUsb::SetMode(int mode, int value)
{
    if (m_fn == nullptr) {
        return kFailure;
    }
    if (!Ok(m_fn->setMode(mode, value))) {
        char call[64];
        std::snprintf(call, sizeof call, "QUORUSB_SetMode(%d, %d); ", mode, value);
        TraceFailure(call, "return false;\n");
        return kFailure;
    }
    return 0;
}

int QuorUsb::SetTimeOutMs(int ms)
{
    if (m_fn == nullptr) {
        return kFailure;
    }
    m_fn->setTimeOutMs(ms);
    return 0;
}

int QuorUsb::Send(int len, const std::uint8_t* packet)
{
    if (m_fn == nullptr) {
        return kFailure;
    }
    if (!Ok(m_fn->sndToEcp(len, packet))) {
        TraceFailure("QUORUSB_SndToEcp(); ", "return false;\n");
        return kSendFailed;
    }
    return 0;
}

int QuorUsb::Receive(std::uint16_t* len, std::uint8_t* buf)
{
    if (m_fn == nullptr) {
        return kReceiveFailed;
    }
    if (!Ok(m_fn->rcvFromEcp(len, buf))) {
        TraceFailure("QUORUSB_RcvFromEcp(); ", "return false;\n");
        return kReceiveFailed;
    }
    return 0;
}

int QuorUsb::RelAccessPrivilege()
{
    return m_fn != nullptr ? 0 : kFailure;
}

std::uint32_t QuorUsb::GetProductId(int n)
{
    if (m_fn == nullptr) {
        return 0;
    }
    const std::uint32_t id = m_fn->getProductId(n);
    if ((id & 0xFFFF) == 0) {
        char call[64];
        std::snprintf(call, sizeof call, "QUORUSB_GetProductId(%d); ", n);
        TraceFailure(call, "return 0;\n");
    }
    return id;
}

bool QuorUsb::SelConnectNo(int n)
{
    if (m_fn == nullptr) {
        return false;
    }
    if (!Ok(m_fn->selConnectNo(n))) {
        char call[64];
        std::snprintf(call, sizeof call, "QUORUSB_SelConnectNo(%d); ", n);
        TraceFailure(call, "return false;\n");
        return false;
    }
    return true;
}

int QuorUsb::GetConnectNo()
{
    if (m_fn == nullptr) {
        return 0xFFFF;
    }
    const int n = m_fn->getConnectNo();
    if (n == 0xFFFF) {
        TraceFailure("QUORUSB_GetConnectNo(); ", "return 0xffff;\n");
    }
    return n;
}

int QuorUsb::CountDevices()
{
    if (m_fn == nullptr) {
        return 0;
    }
    int n = 0;
    while (n < 0xFFFF && (m_fn->getProductId(n) & 0xFFFF) != 0) {
        ++n;
    }
    return n;
}

// --- HID -----------------------------------------------------------------------------------

struct QuorHid::Functions {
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
};

int QuorHid::Load(int instanceId)
{
    Unload();
    LibraryLoader& loader = CurrentLibraryLoader();
    void* module = loader.Open("libquorhid.so");
    if (module == nullptr) {
        return kFailure;
    }
    auto* fn = new Functions {};
    const bool bound =
        Bind(module, "QUORHID_CreateHandle", fn->createHandle) &&
        Bind(module, "QUORHID_CloseHandle", fn->closeHandle) &&
        Bind(module, "QUORHID_Open", fn->open) && Bind(module, "QUORHID_Close", fn->close) &&
        Bind(module, "QUORHID_SetTimeOutMs", fn->setTimeOutMs) &&
        Bind(module, "QUORHID_SndToEcp", fn->sndToEcp) &&
        Bind(module, "QUORHID_RcvFromEcp", fn->rcvFromEcp) &&
        Bind(module, "QUORHID_RelAccessPrivilege", fn->relAccessPrivilege) &&
        Bind(module, "QUORHID_GetConnectNo", fn->getConnectNo) &&
        Bind(module, "QUORHID_GetProductId", fn->getProductId) &&
        Bind(module, "QUORHID_SetMode", fn->setMode) &&
        Bind(module, "QUORHID_InitEnter", fn->initEnter) &&
        Bind(module, "QUORHID_InitExit", fn->initExit) &&
        Bind(module, "QUORHID_EnablePipe", fn->enablePipe) &&
        Bind(module, "QUORHID_SelConnectNo", fn->selConnectNo);
    if (!bound) {
        delete fn;
        loader.Close(module);
        return kFailure;
    }
    m_module = module;
    m_fn = fn;
    m_instance = m_fn->createHandle();
    if (!Ok(m_fn->initEnter(m_instance))) {
        TraceFailure("QUORHID_InitEnter(); ", "return false;\n");
        Unload();
        return kFailure;
    }
    if (!Ok(m_fn->open(m_instance))) {
        TraceFailure("QUORHID_Open(); ", "return false;\n");
        m_fn->initExit(m_instance);
        Unload();
        return kFailure;
    }
    if (Configure(instanceId) != 0) {
        m_fn->initExit(m_instance);
        Unload();
        return kFailure;
    }
    if (!Ok(m_fn->initExit(m_instance))) {
        TraceFailure("QUORHID_InitExit(); ", "return false;\n");
        Unload();
        return kFailure;
    }
    return 0;
}

void QuorHid::Unload()
{
    if (m_module == nullptr) {
        return;
    }
    if (!Ok(m_fn->close(m_instance))) {
        TraceFailure("QUORHID_Close(); ", "return false;\n");
    }
    m_fn->closeHandle(m_instance);
    m_instance = nullptr;
    CurrentLibraryLoader().Close(m_module);
    delete m_fn;
    m_fn = nullptr;
    m_module = nullptr;
}

int QuorHid::Configure(int instanceId)
{
    return (SetMode(2, 1) == 0 && SetMode(7, 1) == 0 && SetMode(9, instanceId) == 0) ? 0
                                                                                    : kFailure;
}

int QuorHid::SetMode(int mode, int value)
{
    if (m_fn == nullptr) {
        return kFailure;
    }
    if (!Ok(m_fn->setMode(m_instance, mode, value))) {
        char call[64];
        std::snprintf(call, sizeof call, "QUORHID_SetMode(%d, %d); ", mode, value);
        TraceFailure(call, "return false;\n");
        return kFailure;
    }
    return 0;
}

int QuorHid::SetTimeOutMs(int ms)
{
    if (m_fn == nullptr) {
        return kFailure;
    }
    m_fn->setTimeOutMs(m_instance, ms);
    return 0;
}

int QuorHid::Send(int len, const std::uint8_t* packet)
{
    if (m_fn == nullptr) {
        return kFailure;
    }
    if (!Ok(m_fn->sndToEcp(m_instance, len, packet))) {
        TraceFailure("QUORHID_SndToEcp(); ", "return false;\n");
        return kSendFailed;
    }
    return 0;
}

int QuorHid::Receive(std::uint16_t* len, std::uint8_t* buf)
{
    if (m_fn == nullptr) {
        return kReceiveFailed;
    }
    if (!Ok(m_fn->rcvFromEcp(m_instance, len, buf))) {
        TraceFailure("QUORHID_RcvFromEcp(); ", "return false;\n");
        return kReceiveFailed;
    }
    return 0;
}

int QuorHid::RelAccessPrivilege()
{
    return m_fn != nullptr ? 0 : kFailure;
}

std::uint32_t QuorHid::GetProductId(int n)
{
    if (m_fn == nullptr) {
        return 0;
    }
    const std::uint32_t id = m_fn->getProductId(m_instance, n);
    if ((id & 0xFFFF) == 0) {
        char call[64];
        std::snprintf(call, sizeof call, "QUORHID_GetProductId(%d); ", n);
        TraceFailure(call, "return 0;\n");
    }
    return id;
}

bool QuorHid::SelConnectNo(int n)
{
    if (m_fn == nullptr) {
        return false;
    }
    if (!Ok(m_fn->selConnectNo(m_instance, n))) {
        char call[64];
        std::snprintf(call, sizeof call, "QUORHID_SelConnectNo(%d); ", n);
        TraceFailure(call, "return false;\n");
        return false;
    }
    return true;
}

int QuorHid::GetConnectNo()
{
    if (m_fn == nullptr) {
        return 0xFFFF;
    }
    const int n = m_fn->getConnectNo(m_instance);
    if (n == 0xFFFF) {
        TraceFailure("QUORHID_GetConnectNo(); ", "return 0xffff;\n");
    }
    return n;
}

// --- the multiplexer -----------------------------------------------------------------------

int QuorUsbHid::Open(int instanceId)
{
    const int usb = m_usbOffered ? m_usb.Load(instanceId) : -1;
    const int hid = m_hid.Load(instanceId);
    if (usb != 0 && hid != 0) {
        return usb;
    }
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
    return (m_usbOffered && m_usb.IsLoaded()) ? m_usb.CountDevices() : 0;
}

std::uint32_t QuorUsbHid::GetProductId(int n)
{
    if (n < 0) {
        return 0;
    }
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
    return (n != 0xFFFF && m_usbOffered) ? n + UsbCount() : n;
}

int QuorUsbHid::DisableUsb()
{
    if (m_port == 0) {
        return 0;
    }
    m_usbOffered = false;
    return 1;
}

}  // namespace quordll
