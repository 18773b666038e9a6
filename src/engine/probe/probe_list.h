#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// One locally connected probe as the driver layer reports it: 23 u32 words (92 bytes).
struct KVDL2FORMAT {
    static constexpr int kWords = 23;
    static constexpr std::size_t kSerialBytes = 12;  // words 20..22, at most 11 characters

    std::array<std::uint32_t, kWords> words{};

    std::uint32_t Kind() const { return words[0]; }
    std::uint32_t ConnectionNumber() const { return words[1]; }
    std::uint32_t ProductId() const { return words[2]; }
    std::uint32_t BusyMark() const { return words[15]; }
    std::string Serial() const;
    void SetSerial(const char (&serial)[kSerialBytes]);

    bool operator==(const KVDL2FORMAT&) const = default;
};

inline constexpr std::uint32_t kConnectionUsbHid = 12;
inline constexpr std::uint32_t kConnectionNetwork = 13;
inline constexpr std::uint32_t kBridgeProductId = 0x1002FFFF;

using ProbeList = std::vector<KVDL2FORMAT>;

// The process-wide probe list, made empty on first use.
ProbeList& LocalProbeList();

// A listed record with the same kind and connection number is overwritten unless it carries a
// busy mark (then the new record is dropped); otherwise the record is appended. 0.
int AddProbeRecord(ProbeList& list, const KVDL2FORMAT& record);
// The listed record with the record's connection number takes word 5 := record word 5 * 1000
// and word 6 := record word 6. 0, or 8 when none is listed.
int SetRecordTiming(ProbeList& list, const KVDL2FORMAT& record);
// 0 when the listed record had a busy mark (words 7 and 15 cleared), 10 when it had none,
// 8 when no record has the number.
int ReleaseRecord(ProbeList& list, std::uint32_t connectionNumber);

// Product classes by bits 12..15 of a product id.
bool IsHalyardProbe(std::uint32_t productId);
bool IsSupportedProduct(std::uint32_t productId);

class CQUOR2Open;

// Whoever fills the probe list (the probe link).
class IProbeEnumerator {
public:
    virtual ~IProbeEnumerator() = default;
    // 0 when connection 0 exists, otherwise -1.
    virtual int EnumerateProbes(ProbeList& list) = 0;
    // True when the last enumeration left a probe out because another process held it.
    virtual bool ProbeLeftOutHeld() const { return false; }
};

// The application's access to the probe list.
class CLocalProbeInfo {
public:
    explicit CLocalProbeInfo(IProbeEnumerator& enumerator) : m_enumerator(enumerator) {}
    virtual ~CLocalProbeInfo() = default;

    // Empties the list and enumerates; true when the enumeration returned 0.
    bool Refresh();
    // True when the last Refresh left a probe out because another process held it (the probe
    // link's error text of the held result names the holder).
    bool ProbeLeftOutHeld() const { return m_enumerator.ProbeLeftOutHeld(); }
    virtual int GetCount() const;
    // The record with that connection number, else the first record. The list must not be
    // empty (std::out_of_range otherwise); callers refresh and check the count first.
    const KVDL2FORMAT& GetRecord(std::uint32_t connectionNumber) const;
    // Position of the first record with exactly that serial number, -1 when none.
    virtual int FindBySerial(const std::string& serial) const;
    // The product-type rule of the open parameters (product_table.h).
    virtual void AdjustProductType(CQUOR2Open& params) const;
    // A record by its position in the list.
    const KVDL2FORMAT& At(int position) const { return LocalProbeList().at(position); }

private:
    IProbeEnumerator& m_enumerator;
};

// The probe a project was last used with.
class CProbe {
public:
    virtual ~CProbe() = default;
    virtual std::string GetSerial() const { return m_serial; }
    virtual void SetSerial(const std::string& serial) { m_serial = serial; }
    virtual std::string GetClockText() const { return m_clockText; }
    virtual void SetClockText(const std::string& text) { m_clockText = text; }
    virtual void Reset() {
        m_serial = "Unknown";
        m_clockText = "0 Hz";
    }

private:
    std::string m_serial;
    std::string m_clockText;
};
