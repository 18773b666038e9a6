#pragma once

#include <cstdint>

namespace quordll {

class QuorPeep;

// One device library ("libquorusb.so" or "libquorhid.so") bound by name. Results: 0, 0xFFFF,
// 0x8C00 (send failed), 0x8C01 (receive failed).
class QuorPort {
public:
    explicit QuorPort(QuorPeep& peep) : m_peep(peep) {}
    virtual ~QuorPort() = default;

    virtual int Load(int instanceId) = 0;
    virtual void Unload() = 0;
    virtual bool IsLoaded() const = 0;
    virtual int Configure(int instanceId) = 0;
    virtual int SetMode(int mode, int value) = 0;
    virtual int SetTimeOutMs(int ms) = 0;
    virtual int Send(int len, const std::uint8_t* packet) = 0;
    virtual int Receive(std::uint16_t* len, std::uint8_t* buf) = 0;
    virtual int RelAccessPrivilege() = 0;
    virtual std::uint32_t GetProductId(int n) = 0;
    virtual bool SelConnectNo(int n) = 0;
    virtual int GetConnectNo() = 0;

    // Reserve the device (mode 6) / with a time limit (mode 8) / free it.
    int Begin() { return SetMode(6, 1); }
    int BeginTimed(int ms) { return SetMode(8, ms); }
    int End() { return SetMode(6, 0); }
    // Mode 4 switches only on a device whose out pipe takes small packets.
    int SmallPipe(bool on) { return m_smallPipe ? SetMode(4, on ? 1 : 0) : 0; }

protected:
    // Two monitor text records when a call failed: the call and its result.
    void TraceFailure(const char* call, const char* result);

    QuorPeep& m_peep;
    bool m_smallPipe = false;
};

class QuorUsb : public QuorPort {
public:
    using QuorPort::QuorPort;
    ~QuorUsb() override { Unload(); }
    int Load(int instanceId) override;
    void Unload() override;
    bool IsLoaded() const override { return m_module != nullptr; }
    int Configure(int instanceId) override;
    int SetMode(int mode, int value) override;
    int SetTimeOutMs(int ms) override;
    int Send(int len, const std::uint8_t* packet) override;
    int Receive(std::uint16_t* len, std::uint8_t* buf) override;
    int RelAccessPrivilege() override;
    std::uint32_t GetProductId(int n) override;
    bool SelConnectNo(int n) override;
    int GetConnectNo() override;
    // Devices numbered 0, 1, ... while GetProductId has non-zero low 16 bits.
    int CountDevices();

private:
    struct Functions;
    void* m_module = nullptr;
    Functions* m_fn = nullptr;
};

class QuorHid : public QuorPort {
public:
    using QuorPort::QuorPort;
    ~QuorHid() override { Unload(); }
    int Load(int instanceId) override;
    void Unload() override;
    bool IsLoaded() const override { return m_module != nullptr; }
    int Configure(int instanceId) override;
    int SetMode(int mode, int value) override;
    int SetTimeOutMs(int ms) override;
    int Send(int len, const std::uint8_t* packet) override;
    int Receive(std::uint16_t* len, std::uint8_t* buf) override;
    int RelAccessPrivilege() override;
    std::uint32_t GetProductId(int n) override;
    bool SelConnectNo(int n) override;
    int GetConnectNo() override;

private:
    struct Functions;
    void* m_module = nullptr;
    void* m_instance = nullptr;
    Functions* m_fn = nullptr;
};

// Kind 12: USB and HID devices behind one numbering, USB devices first while offered.
class QuorUsbHid {
public:
    explicit QuorUsbHid(QuorPeep& peep) : m_usb(peep), m_hid(peep) {}

    int Open(int instanceId);
    void Close();
    QuorPort& Current() { return m_port == 0 ? static_cast<QuorPort&>(m_usb) : m_hid; }
    std::uint32_t GetProductId(int n);
    bool SelConnectNo(int n, bool configure, int instanceId);
    int GetConnectNo();

    int EnableUsb() { m_usbOffered = true; return 1; }
    int DisableUsb();
    bool IsUsbEnabled() const { return m_usbOffered; }
    bool IsUsbCurrent() const { return m_port == 0; }

private:
    int UsbCount();

    QuorUsb m_usb;
    QuorHid m_hid;
    int m_port = 1;  // 0 USB, 1 HID
    bool m_usbOffered = true;
};

}  // namespace quordll
