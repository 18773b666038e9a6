#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <string>

namespace quordll {

class QuorPeep;

// One device library ("libquorusb.so" or "libquorhid.so") bound by name. Results: 0, 0xFFFF,
// 0x8C00 (send failed), 0x8C01 (receive failed). Every failed call posts its text to the
// traffic monitor.
class QuorPort {
public:
    QuorPort(QuorPeep& peep, const char* prefix) : m_peep(peep), m_prefix(prefix) {}
    virtual ~QuorPort() = default;

    // Loads, binds, opens and configures; every failure is 0xFFFF and leaves it unloaded.
    int Load(int instanceId);
    virtual void Unload() = 0;
    bool IsLoaded() const { return m_loaded; }
    virtual int Configure(int instanceId) = 0;

    int SetMode(int mode, int value);
    int SetTimeOutMs(int ms);
    int Send(int len, const std::uint8_t* packet);
    int Receive(std::uint16_t* len, std::uint8_t* buf);
    int RelAccessPrivilege() { return m_loaded ? 0 : 0xFFFF; }
    std::uint32_t GetProductId(int n);
    bool SelConnectNo(int n);
    int GetConnectNo();
    // The process that holds the device's reservation, where the library tells it; else 0.
    pid_t HolderPid() { return m_loaded ? CallHolderPid() : 0; }

    // Reserve the device with a time limit (mode 8) / free it, or give up a claim not served.
    int BeginTimed(int ms) { return SetMode(8, ms); }
    int End() { return SetMode(6, 0); }
    // Mode 4 switches only on a device whose out pipe takes small packets.
    int SmallPipe(bool on) { return m_smallPipe ? SetMode(4, on ? 1 : 0) : 0; }

protected:
    // The library's own calls; "byte" results (1 = success in the low byte) unless said.
    virtual bool Bind() = 0;
    virtual int CallInitEnter() = 0;
    virtual int CallInitExit() = 0;
    virtual int CallOpen() = 0;
    virtual int CallSetMode(int mode, int value) = 0;
    virtual void CallSetTimeOutMs(int ms) = 0;
    virtual int CallSend(int len, const std::uint8_t* packet) = 0;
    virtual int CallReceive(std::uint16_t* len, std::uint8_t* buf) = 0;
    virtual std::uint32_t CallGetProductId(int n) = 0;
    virtual int CallSelConnectNo(int n) = 0;
    virtual int CallGetConnectNo() = 0;  // 0xFFFF = none
    virtual int CallHolderPid() { return 0; }
    // Why the library left out a device that answered (its text's length, 0: none), where the
    // library tells it.
    virtual int CallProblem(char*, int) { return 0; }
    // Shows the library's text of a device it left out, once for each new text.
    void WarnProblem();

    static bool Ok(int result) { return (result & 0xFF) == 1; }
    // True when the call succeeded; otherwise posts "<prefix>_<call>; " and the result text.
    bool Check(bool ok, const char* call, const char* result = "return false;\n");

    QuorPeep& m_peep;
    const char* const m_prefix;
    void* m_module = nullptr;
    bool m_loaded = false;
    bool m_smallPipe = false;
    std::string m_problemShown;
};

class QuorUsb : public QuorPort {
public:
    explicit QuorUsb(QuorPeep& peep) : QuorPort(peep, "QUORUSB") {}
    ~QuorUsb() override { Unload(); }
    void Unload() override;
    int Configure(int instanceId) override;
    // Devices numbered 0, 1, ... while GetProductId has non-zero low 16 bits.
    int CountDevices();
    // The device was closed under this binding by another binding of the process (the device
    // library keeps one connection per process): it is not this binding's to use or close.
    bool ClosedUnder() const;
    // Opens and configures the device again for a binding it was closed under; 0 or 0xFFFF.
    int Reopen(int instanceId);

private:
    struct Functions;
    bool Bind() override;
    int CallInitEnter() override;
    int CallInitExit() override;
    int CallOpen() override;
    int CallSetMode(int mode, int value) override;
    void CallSetTimeOutMs(int ms) override;
    int CallSend(int len, const std::uint8_t* packet) override;
    int CallReceive(std::uint16_t* len, std::uint8_t* buf) override;
    std::uint32_t CallGetProductId(int n) override;
    int CallSelConnectNo(int n) override;
    int CallGetConnectNo() override;
    int CallHolderPid() override;
    int CallProblem(char* text, int space) override;
    Functions* m_fn = nullptr;
    // The process's count of device closes when this binding opened the device.
    std::atomic<unsigned> m_closesAtOpen {0};
};

class QuorHid : public QuorPort {
public:
    explicit QuorHid(QuorPeep& peep) : QuorPort(peep, "QUORHID") {}
    ~QuorHid() override { Unload(); }
    void Unload() override;
    int Configure(int instanceId) override;

private:
    struct Functions;
    bool Bind() override;
    int CallInitEnter() override;
    int CallInitExit() override;
    int CallOpen() override;
    int CallSetMode(int mode, int value) override;
    void CallSetTimeOutMs(int ms) override;
    int CallSend(int len, const std::uint8_t* packet) override;
    int CallReceive(std::uint16_t* len, std::uint8_t* buf) override;
    std::uint32_t CallGetProductId(int n) override;
    int CallSelConnectNo(int n) override;
    int CallGetConnectNo() override;
    int CallHolderPid() override;
    int CallProblem(char* text, int space) override;
    Functions* m_fn = nullptr;
    void* m_instance = nullptr;  // the handle the HID library made for this binding
};

// Kind 12: USB and HID devices behind one numbering, USB devices first while offered.
class QuorUsbHid {
public:
    explicit QuorUsbHid(QuorPeep& peep) : m_usb(peep), m_hid(peep) {}

    int Open(int instanceId);
    void Close();
    QuorPort& Current() { return m_port == 0 ? static_cast<QuorPort&>(m_usb) : m_hid; }
    bool ClosedUnder() const { return m_port == 0 && m_usb.ClosedUnder(); }
    int Reopen(int instanceId) { return m_port == 0 ? m_usb.Reopen(instanceId) : 0; }
    std::uint32_t GetProductId(int n);
    bool SelConnectNo(int n, bool configure, int instanceId);
    int GetConnectNo();

    int EnableUsb() { m_usbOffered = true; return 1; }
    int DisableUsb();
    bool IsUsbEnabled() const { return m_usbOffered; }

private:
    int UsbCount();

    QuorUsb m_usb;
    QuorHid m_hid;
    int m_port = 1;  // 0 USB, 1 HID
    bool m_usbOffered = true;
};

}  // namespace quordll
