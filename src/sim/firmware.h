#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "sim/board/jtag_target.h"
#include "sim/probe_config.h"
#include "sim/board/tap_state.h"
#include "sim/update_store.h"

// Probe statuses of the firmware.
inline constexpr std::uint16_t kStatusOk = 0;
inline constexpr std::uint16_t kStatusCancelled = 0xFFFD;
inline constexpr std::uint16_t kStatusNotSupported = 0x8000;
inline constexpr std::uint16_t kStatusProtocolError = 0x30FF;
inline constexpr std::uint16_t kStatusQuorIdBusy = 0x8A41;

// A command as the firmware sees it: the unframed data (u16 code first) and who sent it.
struct FirmwareCommand {
    std::uint8_t instance = 0;
    std::uint16_t quorId = 0;
    std::uint16_t packetKind = 0;
    std::span<const std::uint8_t> data;
};

// A finished program or SPD transfer, kept for tests that reassemble what was sent.
struct Transfer {
    enum Kind { Program, Spd } kind = Program;
    std::uint16_t quorId = 0;
    // Program: the blocks as sent, address -> bytes. SPD: one entry at address 0.
    std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> blocks;
};

// The probe's firmware: every command of the program and of quordll itself, with the state
// they act on. Commands are found through dispatch tables (command word, then the short
// command's sub-command or the 0x8C family's sub-code), so services are added by one entry.
// Not thread-safe: the probe serialises commands.
class Firmware {
public:
    Firmware(const ProbeConfig& config, std::shared_ptr<IJtagTarget> board);

    // The answer piece (status first), or nothing for commands that get no answer.
    std::optional<std::vector<std::uint8_t>> Execute(const FirmwareCommand& command);

    // Power-up: QuorIds, programs and transfers forgotten, TAPs reset.
    void PowerUp();
    void ReleaseQuorId(std::uint16_t quorId);
    bool IsQuorIdHeld(std::uint16_t quorId) const { return m_quorIds.count(quorId) != 0; }

    IJtagTarget* Board() const { return m_board.get(); }
    std::uint32_t TckHz() const { return m_tckHz; }
    int ProgramState() const { return m_programState; }
    const std::vector<Transfer>& Transfers() const { return m_transfers; }

    // Firmware updates: memory, storage items and update state (firmware_update.cpp). The
    // hook is called when a command asks for a reboot; the probe then leaves its bus.
    UpdateStore& Update() { return m_update; }
    void SetRebootHook(std::function<void()> hook) { m_rebootHook = std::move(hook); }
    // A QuorId taken as another program on the probe would take it; 0 when none is free.
    std::uint16_t HoldQuorId();

private:
    using Piece = std::vector<std::uint8_t>;
    using Answer = std::optional<Piece>;
    using Handler = Answer (Firmware::*)(const FirmwareCommand&);

    struct QuorIdState {
        std::string names[3];
        bool mainDownloadPending = false;
        bool viewingEntry = false;  // between 0x8C 0x41 and 0x42
        std::uint16_t entry = 0;    // the QuorId 0x8C 0x23 asked about last
        std::optional<Transfer> transfer;
    };

    static Piece Status(std::size_t size, std::uint16_t status);
    QuorIdState* Owner(const FirmwareCommand& c);

    Answer Acquire(const FirmwareCommand& c);
    Answer AcquireSystem(const FirmwareCommand& c);
    Answer Release(const FirmwareCommand& c);
    Answer NoAnswer(const FirmwareCommand& c);
    Answer Identity(const FirmwareCommand& c);
    Answer ShortCommand(const FirmwareCommand& c);
    Answer QuorIdFamily(const FirmwareCommand& c);
    Answer Announce(const FirmwareCommand& c);
    Answer TransferStart(const FirmwareCommand& c);
    Answer TransferBlock(const FirmwareCommand& c);
    Answer TransferEnd(const FirmwareCommand& c);
    Answer ProgramVersion(const FirmwareCommand& c);
    Answer ProgramStart(const FirmwareCommand& c);
    Answer SpdRecord(const FirmwareCommand& c);
    Answer Scan(const FirmwareCommand& c);
    Answer ReadMemory(const FirmwareCommand& c);
    Answer WriteMemory(const FirmwareCommand& c);
    Answer WriteRegion(const FirmwareCommand& c);
    Answer WriteAt(const FirmwareCommand& c, std::size_t addressAt, std::size_t lengthAt,
                   std::size_t dataAt);

    // Short commands (0x5F): u32 parameters p1..p4, answer r0..r3 at 6, 10, 14, 18.
    struct Short {
        std::uint32_t p[4];
        std::uint32_t r[4] = {0, 0, 0, 0};
        std::uint16_t status = kStatusOk;
        std::string text;  // answered from byte 6 instead of r0..r3 when set
    };
    using ShortHandler = void (Firmware::*)(Short&);
    void ClockChoiceQuery(Short& s);
    void SetTck(Short& s);
    void ReadTck(Short& s);
    void PrepareTap(Short& s);
    void TapMove(Short& s);
    void ReadForcedOutput(Short& s);
    void SetForcedOutput(Short& s);
    void SerialNumber(Short& s);
    void SetAtomMode(Short& s);
    void ReadAtomMode(Short& s);
    void RomInfo(Short& s);
    void UseRomProgram(Short& s);
    void ScanMode(Short& s);
    void Accept(Short& s);

    // Firmware-update services (firmware_update.cpp).
    void AddUpdateServices();
    void Reboot();
    void TableSupported(Short& s);
    void TableIds(Short& s);
    void EntryInfo(Short& s);
    void EntryName(Short& s);
    void RegionInfo(Short& s);
    void PrepareRegion(Short& s);
    void UpdateInhibited(Short& s);
    void UpdateState(Short& s);
    void IdentityRound(Short& s);
    void AllocBuffer(Short& s);
    void FreeBuffer(Short& s);
    void OpenItem(Short& s);
    void CloseItem(Short& s);
    void ReadItem(Short& s);
    void WriteItem(Short& s);
    static void AnswerCount(Short& s, std::optional<std::uint32_t> count);
    void RebootWait(Short& s);
    void ProductAfterReboot(Short& s);
    void ProductQuery(Short& s);
    void RebootToNormal(Short& s);
    void EnterUpdateState(Short& s);
    void Restart(Short& s);
    void ProgramFileName(Short& s);

    // 0x8C sub-codes: request words w1..w5 at 4..12; the 70-byte answer.
    using FamilyHandler = void (Firmware::*)(const FirmwareCommand&, Piece&);
    void TableHead(const FirmwareCommand& c, Piece& a);
    void Readiness(const FirmwareCommand& c, Piece& a);
    void MainDownloadPending(const FirmwareCommand& c, Piece& a);
    void TableEntry(const FirmwareCommand& c, Piece& a);
    void ViewEntry(const FirmwareCommand& c, Piece& a);
    void LeaveEntry(const FirmwareCommand& c, Piece& a);
    void Type3Notice(const FirmwareCommand& c, Piece& a);
    void Acknowledge(const FirmwareCommand& c, Piece& a);

    const ProbeConfig m_config;
    std::shared_ptr<IJtagTarget> m_board;
    std::unordered_map<std::uint16_t, Handler> m_commands;
    std::unordered_map<std::uint32_t, ShortHandler> m_shortCommands;
    std::unordered_map<std::uint8_t, FamilyHandler> m_family;

    TapState m_tap = TapState::TestLogicReset;
    std::uint32_t m_tckHz = 0;
    std::uint32_t m_forcedOutput = 0;
    std::uint32_t m_atomMode = 0;
    std::uint32_t m_selectedProduct = 0;
    int m_programState = 0;
    int m_readinessQueries = 0;
    std::map<std::uint16_t, QuorIdState> m_quorIds;
    struct {
        std::string name, text1, text2;
    } m_spd;
    std::vector<Transfer> m_transfers;
    UpdateStore m_update;
    std::function<void()> m_rebootHook;
};
