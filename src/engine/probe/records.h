#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/probe/command_buffer.h"

// Fixed-layout records that carry structured requests and answers through the command
// buffer. GetFromBuffer/PutToBuffer take a byte offset: below CommandBuffer::kSize the cursor
// moves there first, any other offset continues at the cursor. Both advance the cursor past
// the record and return false when it does not fit the buffer.
class CQUOR2Buff {
public:
    virtual ~CQUOR2Buff() = default;
};

// The QuorId table query (command 0x8C): six request words, a 66-byte answer.
class CQUOR2TesselQUORID : public CQUOR2Buff {
public:
    static constexpr std::size_t kRequestBytes = 12;
    static constexpr std::size_t kAnswerBytes = 66;

    CQUOR2TesselQUORID() = default;
    CQUOR2TesselQUORID(std::uint16_t w0, std::uint16_t w1, std::uint16_t w2, std::uint16_t w3,
                       std::uint16_t w4, std::uint16_t w5)
        : request{w0, w1, w2, w3, w4, w5} {}

    void Copy(const CQUOR2TesselQUORID& other) { *this = other; }
    bool PutToBuffer(CommandBuffer& buffer, std::size_t offset) const;
    bool GetFromBuffer(CommandBuffer& buffer, std::size_t offset);

    std::array<std::uint16_t, 6> request{};
    // Answer fields in buffer order (answer offsets with the status at 0: a0 at 2, a1 at 4,
    // e0 at 34, e2 at 38, e3 at 40, e15 at 64).
    std::uint16_t a0 = 0, a1 = 0;
    std::array<std::uint32_t, 3> b{};
    std::array<std::uint16_t, 4> c{};
    std::array<std::uint32_t, 2> d{};
    std::array<std::uint16_t, 17> e{};
};

// The SPD record of the 0x87 query: 192 bytes.
class CQUOR2SPDVer : public CQUOR2Buff {
public:
    static constexpr std::size_t kBytes = 192;
    void Copy(const CQUOR2SPDVer& other) { *this = other; }
    bool GetFromBuffer(CommandBuffer& buffer, std::size_t offset);

    std::string Name() const { return Text(0); }
    std::string FirstText() const { return Text(16); }
    std::string SecondText() const { return Text(32); }

    std::array<std::uint8_t, kBytes> bytes{};

private:
    std::string Text(std::size_t offset) const;
};

// The program version record. The four version entries are never filled by any command of
// the program; the body is the 288 bytes of the 0x83 answer.
class CQUOR2ECPVer : public CQUOR2Buff {
public:
    static constexpr std::size_t kEntryBytes = 64;
    static constexpr std::size_t kBodyBytes = 288;

    void Copy(const CQUOR2ECPVer& other) { *this = other; }
    virtual bool GetFromBuffer(CommandBuffer& buffer, std::size_t offset);

    // Body texts: the version of the running program (16 bytes at 112) and the names of the
    // three programs the probe holds (48 bytes each at 144, 192, 240).
    std::string VersionText() const { return BodyText(112, 16); }
    std::string ProgramName(int i) const { return BodyText(144 + 48 * i, 48); }

    std::array<std::uint8_t, kEntryBytes> entries{};
    std::array<std::uint8_t, kBodyBytes> body{};

private:
    std::string BodyText(std::size_t offset, std::size_t size) const;
};

class CQUORHalECPVer : public CQUOR2ECPVer {
public:
    bool GetFromBuffer(CommandBuffer& buffer, std::size_t offset) override;
};

// A zero-terminated text of at most size bytes.
std::string BoundedText(const std::uint8_t* p, std::size_t size);
