/*
 * Plays the probe's firmware: a command goes in as bytes, changes the simulated state and yields
 * an answer that starts with a status. Execute picks a handler by the first word, and two of those
 * handlers dispatch once more on a sub-code. What a client does is kept under its QuorId in
 * m_quorIds, while program state, clock, TAP state and SPD texts belong to the whole probe. A
 * transfer needs a held QuorId and then start, blocks and end in that order, all under the same
 * QuorId. The scan and TAP commands pass m_tap to the board along with each move, so the two
 * advance together.
 */
#include "sim/firmware.h"

#include <algorithm>
#include <cstring>

#include "sim/jtag_scan.h"
#include "transports/bus.h"
#include "base/probe_commands.h"

using probebus::Get16;
using probebus::Get32;
using probebus::Put16;
using probebus::Put32;
using namespace probe_commands;

namespace {

constexpr std::size_t kFamilyAnswer = 70;
// Two bytes of status, four of the echoed sub-command and sixteen of results: 2 + 4 + 16 = 22.
constexpr std::size_t kShortAnswer = 22;
constexpr std::size_t kTransferAnswer = 16;

// Copies text into a zero-filled field of size bytes, keeping the last byte zero.
void PutText(std::vector<std::uint8_t>& a, std::size_t at, std::size_t size,
             const std::string& text) {
    // The terminator comes from the field already being zero, so the piece must be fresh from
    // Status. A text of 20 characters in a field of 16 is cut to 15.
    const std::size_t n = std::min(text.size(), size - 1);
    std::memcpy(a.data() + at, text.data(), n);
}

// A text field of the data: up to size bytes, ending at the first zero.
std::string TextAt(const std::vector<std::uint8_t>& bytes, std::size_t at, std::size_t size) {
    std::string text;
    // Both ends are checked, so an image that stops before the field gives an empty text and one
    // that stops inside it gives what is there.
    for (std::size_t i = at; i < at + size && i < bytes.size() && bytes[i] != 0; ++i) {
        text += static_cast<char>(bytes[i]);
    }
    return text;
}

}  // namespace

Firmware::Firmware(const ProbeConfig& config, std::shared_ptr<IJtagTarget> board)
    : m_config(config), m_board(std::move(board)), m_update(config.firmwareUpdate) {
    // A word missing from this table is answered by Execute with kStatusNotSupported. Words that
    // share a handler, such as the two transfer starts, are told apart inside it if they differ at
    // all.
    m_commands = {
        {kTransferEnd, &Firmware::TransferEnd},
        {kTransferBlock, &Firmware::TransferBlock},
        {kIdentity, &Firmware::Identity},
        {kShortCommand, &Firmware::ShortCommand},
        {kProgramTransfer, &Firmware::TransferStart},
        {kProgramVersion, &Firmware::ProgramVersion},
        {kProgramStart, &Firmware::ProgramStart},
        {kSpdRecord, &Firmware::SpdRecord},
        {kReset, &Firmware::NoAnswer},
        {kCancel, &Firmware::NoAnswer},
        {kAcquireQuorId, &Firmware::Acquire},
        {kReleaseQuorId, &Firmware::Release},
        {kQuorIdTable, &Firmware::QuorIdFamily},
        {kSpdTransfer, &Firmware::TransferStart},
        {kAcquireSystemQuorId, &Firmware::AcquireSystem},
        {kAnnounce, &Firmware::Announce},
        {kScan, &Firmware::Scan},
    };
    // Accept stands for sub-commands that only need a good status. The keys are 32 bits wide
    // because some sub-commands, such as 0x16A, do not fit in a byte.
    m_shortCommands = {
        {0x05, &Firmware::ClockChoiceQuery}, {0x0E, &Firmware::Accept},
        {0x18, &Firmware::Accept},           {0x19, &Firmware::Accept},
        {0x1C, &Firmware::PrepareTap},           {0x1D, &Firmware::SetTck},
        {0x1E, &Firmware::ReadTck},          {0x2B, &Firmware::Accept},
        {0x2C, &Firmware::TapMove},          {0x3D, &Firmware::Accept},
        {0x88, &Firmware::ReadForcedOutput}, {0xE4, &Firmware::SerialNumber},
        {0xF2, &Firmware::Accept},           {0xF7, &Firmware::SetForcedOutput},
        {0x16A, &Firmware::SetAtomMode},     {0x16B, &Firmware::ReadAtomMode},
        {0x171, &Firmware::RomInfo},         {0x172, &Firmware::UseRomProgram},
        {0x175, &Firmware::ScanMode},
    };
    m_family = {
        {0x00, &Firmware::TableHead},   {0x11, &Firmware::Readiness},
        {0x12, &Firmware::Acknowledge}, {0x21, &Firmware::MainDownloadPending},
        {0x23, &Firmware::TableEntry},  {0x31, &Firmware::Acknowledge},
        {0x32, &Firmware::Acknowledge}, {0x41, &Firmware::ViewEntry},
        {0x42, &Firmware::LeaveEntry},  {0x61, &Firmware::Type3Notice},
        {0x62, &Firmware::Type3Notice},
    };
    // Has to follow the three assignments above, since each of them replaces the whole content of
    // its table.
    AddUpdateServices();
    PowerUp();
}

// Also gives the members their configured start values at construction. The tables and the
// configuration stay as they are.
void Firmware::PowerUp() {
    m_tap = TapState::TestLogicReset;
    // The board is reset together with m_tap; if only one were, later moves would start from a
    // state the other is not in. A probe without a board is allowed, hence the test.
    if (m_board) m_board->TestLogicReset();
    m_tckHz = m_config.initialTckHz;
    m_forcedOutput = m_config.forcedOutput;
    m_atomMode = 0;
    m_selectedProduct = 0;
    m_programState = m_config.programState;
    m_readinessQueries = 0;
    // Unfinished transfers live in these entries and go with them; finished ones are in
    // m_transfers and are cleared separately.
    m_quorIds.clear();
    m_spd = {};
    m_transfers.clear();
    m_update.PowerUp();
}

// Drops the names, flags and unfinished transfer of the QuorId. One that is not held is ignored,
// and finished transfers stay in m_transfers.
void Firmware::ReleaseQuorId(std::uint16_t quorId) { m_quorIds.erase(quorId); }

Firmware::Piece Firmware::Status(std::size_t size, std::uint16_t status) {
    // At least two bytes, so the status always fits. The rest is zero, and handlers rely on that
    // by writing just the fields they have a value for.
    Piece piece(std::max<std::size_t>(size, 2), 0);
    Put16(piece.data(), status);
    return piece;
}

// Null when the sender's QuorId is not held. The pointer stays good while other entries come and
// go, because a std::map does not move its nodes, but not past the release of this one.
Firmware::QuorIdState* Firmware::Owner(const FirmwareCommand& c) {
    auto it = m_quorIds.find(c.quorId);
    return it == m_quorIds.end() ? nullptr : &it->second;
}

std::optional<std::vector<std::uint8_t>> Firmware::Execute(const FirmwareCommand& command) {
    if (command.data.size() < 2) return Status(4, kStatusProtocolError);
    const std::uint16_t word = Get16(command.data.data());
    const auto it = m_commands.find(word);
    if (it == m_commands.end()) {
        // The unknown word is echoed after the status.
        Piece piece = Status(4, kStatusNotSupported);
        Put16(piece.data() + 2, word);
        return piece;
    }
    return (this->*(it->second))(command);
}

Firmware::Answer Firmware::NoAnswer(const FirmwareCommand&) { return std::nullopt; }

Firmware::Answer Firmware::Acquire(const FirmwareCommand&) {
    // Hands out the lowest free number from 1 up: with 1 and 3 held the next is 2. The int counter
    // also lets a limit of 65535 end the loop, where a 16-bit one would wrap to 0.
    for (int id = 1; id <= m_config.maxQuorIds; ++id) {
        const auto quorId = static_cast<std::uint16_t>(id);
        if (m_quorIds.count(quorId)) continue;
        m_quorIds[quorId] = {};
        Piece piece = Status(4, kStatusOk);
        Put16(piece.data() + 2, quorId);
        return piece;
    }
    return Status(4, kStatusQuorIdBusy);
}

// The system QuorId is answered without an entry in m_quorIds, so this command does not make its
// sender an owner and uses up none of the numbers Acquire gives out.
Firmware::Answer Firmware::AcquireSystem(const FirmwareCommand&) {
    Piece piece = Status(4, kStatusOk);
    Put16(piece.data() + 2, m_config.systemQuorId);
    return piece;
}

Firmware::Answer Firmware::Release(const FirmwareCommand& c) {
    ReleaseQuorId(c.quorId);
    return std::nullopt;
}

Firmware::Answer Firmware::Identity(const FirmwareCommand&) {
    Piece piece = Status(50, kStatusOk);
    Put16(piece.data() + 4, m_config.productId);
    Put32(piece.data() + 46, m_config.bridgeWord);
    return piece;
}

Firmware::Answer Firmware::Announce(const FirmwareCommand&) {
    return Status(kTransferAnswer, kStatusOk);
}

// ---- short commands ----

Firmware::Answer Firmware::ShortCommand(const FirmwareCommand& c) {
    // Two bytes of command word and four of sub-command are the least that can be dispatched.
    if (c.data.size() < 6) return Status(kShortAnswer, kStatusProtocolError);
    Short s{};
    const std::uint32_t sub = Get32(&c.data[2]);
    // Shorter forms (6 or 8 bytes) leave the missing parameters 0.
    for (int i = 0; i < 4; ++i) {
        const std::size_t at = 6 + 4 * static_cast<std::size_t>(i);
        // A parameter counts only when all four of its bytes are there. With 12 bytes of data p[0]
        // comes from bytes 6 to 9, while p[1] would need 10 to 13 and is 0.
        s.p[i] = at + 4 <= c.data.size() ? Get32(&c.data[at]) : 0;
    }
    const auto it = m_shortCommands.find(sub);
    if (it == m_shortCommands.end()) {
        s.status = kStatusNotSupported;
    } else {
        (this->*(it->second))(s);
    }
    // Built after the handler has run, since the handler may change the status. The sub-command is
    // echoed for unknown ones too.
    Piece piece = Status(kShortAnswer, s.status);
    Put32(piece.data() + 2, sub);
    if (!s.text.empty()) {
        PutText(piece, 6, 16, s.text);
    } else {
        for (int i = 0; i < 4; ++i) Put32(piece.data() + 6 + 4 * i, s.r[i]);
    }
    return piece;
}

// Leaves the status at kStatusOk and the four results at 0.
void Firmware::Accept(Short&) {}

void Firmware::ClockChoiceQuery(Short& s) {
    const auto& clocks = m_config.clocks;
    // 0xFFFFFFFF stands for no value and no next index. A client walks the list with it: for
    // indexes 3 and 5, asking 0xFFFFFFFF names 3, asking 3 gives its value and names 5, and asking
    // 5 gives its value and 0xFFFFFFFF as the end. An index not in the list leaves both results at
    // 0xFFFFFFFF.
    s.r[0] = s.r[1] = 0xFFFFFFFF;
    if (s.p[0] == 0xFFFFFFFF) {
        // The first query only names the first index.
        if (!clocks.empty()) s.r[1] = clocks.front().index;
        return;
    }
    for (std::size_t i = 0; i < clocks.size(); ++i) {
        if (clocks[i].index != s.p[0]) continue;
        s.r[0] = clocks[i].value;
        if (i + 1 < clocks.size()) s.r[1] = clocks[i + 1].index;
        return;
    }
}

void Firmware::SetTck(Short& s) {
    // Zero is refused and the former clock stays. A clock too fast for the board is accepted here;
    // Scan compares the two.
    if (s.p[0] == 0) {
        s.status = 0x3008;  // invalid parameter
        return;
    }
    m_tckHz = s.p[0];
}

void Firmware::ReadTck(Short& s) { s.r[0] = m_tckHz; }

void Firmware::TapMove(Short& s) {
    // Without a board the command still succeeds and m_tap does not move.
    if (m_board) scan::Move(s.p[0], s.p[1], m_tap, *m_board);
}

// Sent before each chain measurement: five TMS-high clocks reach Test-Logic-Reset from any
// state, one TMS-low clock then rests the TAP in Run-Test/Idle.
void Firmware::PrepareTap(Short&) {
    // 0x1F in six bits is 011111, sent from the lowest bit: five ones, then the zero.
    if (m_board) scan::Move(6, 0x1F, m_tap, *m_board);
}

void Firmware::ReadForcedOutput(Short& s) { s.r[0] = m_forcedOutput; }
void Firmware::SetForcedOutput(Short& s) { m_forcedOutput = s.p[0]; }
void Firmware::SerialNumber(Short& s) { s.text = m_config.serial; }
void Firmware::SetAtomMode(Short& s) { m_atomMode = s.p[0]; }
void Firmware::ReadAtomMode(Short& s) { s.r[0] = m_atomMode; }

void Firmware::RomInfo(Short& s) {
    const bool common = s.p[0] == 1;
    // p[0] selects the common (1) or the OS (2) part and p[1] its version (1) or date (2); other
    // values are an invalid parameter.
    if ((s.p[0] != 1 && s.p[0] != 2) || (s.p[1] != 1 && s.p[1] != 2)) {
        s.status = 0x3008;
        return;
    }
    if (s.p[1] == 1) {
        s.text = common ? m_config.romCommonVersion : m_config.romOsVersion;
    } else {
        s.text = common ? m_config.romCommonDate : m_config.romOsDate;
    }
}

// The maximum keeps a program state of 2 from falling back to 1.
void Firmware::UseRomProgram(Short&) { m_programState = std::max(m_programState, 1); }

void Firmware::ScanMode(Short& s) {
    if (!m_config.scanModeSupported) s.status = kStatusNotSupported;
}

// ---- the 0x8C family ----

Firmware::Answer Firmware::QuorIdFamily(const FirmwareCommand& c) {
    // The fifth request word ends at byte 13, so this one check lets the family's handlers read
    // all five without testing the size again.
    if (c.data.size() < 14 || c.data[3] != 0) return Status(kFamilyAnswer, kStatusProtocolError);
    const auto it = m_family.find(c.data[2]);
    if (it == m_family.end()) return Status(kFamilyAnswer, kStatusNotSupported);
    Piece a = Status(kFamilyAnswer, kStatusOk);
    (this->*(it->second))(c, a);
    return a;
}

void Firmware::TableHead(const FirmwareCommand& c, Piece& a) {
    const auto count = static_cast<std::uint16_t>(m_quorIds.size());
    // The map is ordered, so its last key is the highest QuorId held. With 1, 2 and 5 held the
    // count is 3 and the highest 5; the gaps show when the entries are asked one by one.
    const std::uint16_t highest = m_quorIds.empty() ? 0 : m_quorIds.rbegin()->first;
    Put16(&a[22], count);
    if (Get16(&c.data[4]) == 2) {
        // Per entry: e15 = state of QuorId w5 (1 in use, 0xF free).
        const std::uint16_t i = Get16(&c.data[12]);
        Put16(&a[64], m_quorIds.count(i) ? 1 : 0xF);
        return;
    }
    Put16(&a[2], static_cast<std::uint16_t>(m_programState));
    // a1: a program is held; a0 and a1 together are the "program present" word.
    Put16(&a[4], m_programState != 0 ? 1 : 0);
    Put16(&a[38], count);
    Put16(&a[40], highest);
}

void Firmware::Readiness(const FirmwareCommand&, Piece& a) {
    const int after = m_config.readyAfterQueries;
    // A negative setting never becomes ready and, as the test stops there, counts nothing. With 2,
    // the first two queries see 0 and 1 and are not ready; the third is. The count is shared by
    // all QuorIds and starts again at power-up.
    const bool ready = after >= 0 && m_readinessQueries++ >= after;
    Put16(&a[2], static_cast<std::uint16_t>(m_programState));
    Put16(&a[4], ready ? 1 : 0);
}

void Firmware::MainDownloadPending(const FirmwareCommand& c, Piece&) {
    // Only marks the owner; TransferEnd uses the mark up. A sender without a held QuorId still
    // gets the good status.
    if (QuorIdState* owner = Owner(c)) owner->mainDownloadPending = true;
}

void Firmware::TableEntry(const FirmwareCommand& c, Piece& a) {
    const std::uint16_t i = Get16(&c.data[8]);
    Put16(&a[34], m_quorIds.count(i) ? 1 : 0);
    // Remembered even when that QuorId is not held, because ProgramVersion looks it up afresh.
    if (QuorIdState* owner = Owner(c)) owner->entry = i;
}

void Firmware::ViewEntry(const FirmwareCommand& c, Piece&) {
    // From here until LeaveEntry, ProgramVersion answers this owner with the names of the entry it
    // asked about last instead of its own.
    if (QuorIdState* owner = Owner(c)) owner->viewingEntry = true;
}

void Firmware::LeaveEntry(const FirmwareCommand& c, Piece&) {
    if (QuorIdState* owner = Owner(c)) owner->viewingEntry = false;
}

void Firmware::Type3Notice(const FirmwareCommand&, Piece& a) { Put16(&a[52], m_config.credit); }

void Firmware::Acknowledge(const FirmwareCommand&, Piece&) {}

// ---- program and SPD transfers ----

Firmware::Answer Firmware::TransferStart(const FirmwareCommand& c) {
    QuorIdState* owner = Owner(c);
    if (!owner) return Status(kTransferAnswer, kStatusProtocolError);
    Transfer transfer;
    // Both start words come here, and the kind set now decides how TransferBlock reads its header.
    transfer.kind = Get16(c.data.data()) == kProgramTransfer ? Transfer::Program : Transfer::Spd;
    transfer.quorId = c.quorId;
    // A transfer still open under this QuorId is replaced, and its blocks are lost.
    owner->transfer = std::move(transfer);
    return Status(kTransferAnswer, kStatusOk);
}

Firmware::Answer Firmware::TransferBlock(const FirmwareCommand& c) {
    QuorIdState* owner = Owner(c);
    if (!owner || !owner->transfer) return Status(kTransferAnswer, kStatusProtocolError);
    Transfer& t = *owner->transfer;
    const bool program = t.kind == Transfer::Program;
    // A program block has word, address and length before its bytes (2 + 4 + 4 = 10), an SPD block
    // word and length (2 + 4 = 6).
    const std::size_t head = program ? 10 : 6;
    if (c.data.size() < head) return Status(kTransferAnswer, kStatusProtocolError);
    const std::uint32_t address = program ? Get32(&c.data[2]) : 0;
    const std::uint32_t n = Get32(&c.data[program ? 6 : 2]);
    // The length is limited before it is added to the header size, so a huge value cannot wrap the
    // sum. A program block of 16 bytes needs at least 26 bytes of data; anything behind that is
    // ignored.
    if (n == 0 || n > 4096 || head + n > c.data.size()) {
        return Status(kTransferAnswer, kStatusProtocolError);
    }
    const auto* bytes = c.data.data() + head;
    // SPD blocks carry no address and are joined in the order they come. Program blocks stay
    // separate, even when two name the same address.
    if (!program && !t.blocks.empty()) {
        t.blocks.front().second.insert(t.blocks.front().second.end(), bytes, bytes + n);
    } else {
        t.blocks.emplace_back(address, std::vector<std::uint8_t>(bytes, bytes + n));
    }
    return Status(kTransferAnswer, kStatusOk);
}

Firmware::Answer Firmware::TransferEnd(const FirmwareCommand& c) {
    QuorIdState* owner = Owner(c);
    if (!owner || !owner->transfer) return Status(kTransferAnswer, kStatusProtocolError);
    Transfer t = std::move(*owner->transfer);
    // Moving out of an optional leaves it engaged, so it is reset explicitly; a second end without
    // a new start then gets the protocol error.
    owner->transfer.reset();
    if (t.kind == Transfer::Spd) {
        const std::vector<std::uint8_t> none;
        // An SPD transfer may end without any block; the empty image then gives empty texts.
        const auto& image = t.blocks.empty() ? none : t.blocks.front().second;
        m_spd = {m_config.spdName, TextAt(image, 16, 16), TextAt(image, 32, 16)};
    } else if (owner->mainDownloadPending) {
        // The mark holds for one program transfer. That transfer names the owner's main program
        // and leaves the program state alone; an unmarked one raises the state to at least 1.
        owner->mainDownloadPending = false;
        owner->names[0] = m_config.mainProgramName;
    } else {
        m_programState = std::max(m_programState, 1);
    }
    m_transfers.push_back(std::move(t));
    return Status(kTransferAnswer, kStatusOk);
}

Firmware::Answer Firmware::ProgramVersion(const FirmwareCommand& c) {
    // The three names of 48 bytes start at 146, 194 and 242, so the last ends exactly at 290.
    Piece a = Status(290, kStatusOk);
    if (m_programState >= 1) PutText(a, 2 + 112, 16, m_config.programVersion);
    const QuorIdState* owner = Owner(c);
    if (owner && owner->viewingEntry) {
        auto it = m_quorIds.find(owner->entry);
        // The entry may have been released since it was asked about; the names then stay zero
        // while the status is still good.
        owner = it == m_quorIds.end() ? nullptr : &it->second;
    }
    if (owner) {
        for (int k = 0; k < 3; ++k) PutText(a, 2 + 144 + 48 * k, 48, owner->names[k]);
    }
    return a;
}

Firmware::Answer Firmware::ProgramStart(const FirmwareCommand&) {
    m_programState = 2;
    return Status(4, kStatusOk);
}

Firmware::Answer Firmware::SpdRecord(const FirmwareCommand&) {
    // m_spd holds the texts of the last finished SPD transfer, whichever QuorId sent it. After
    // power-up they are empty and the status is still good.
    Piece a = Status(194, kStatusOk);
    PutText(a, 2, 16, m_spd.name);
    PutText(a, 18, 16, m_spd.text1);
    PutText(a, 34, 16, m_spd.text2);
    return a;
}

// ---- JTAG ----

Firmware::Answer Firmware::Scan(const FirmwareCommand& c) {
    // Without a board the error answer is as long as the request.
    if (!m_board) return Status(c.data.size(), kStatusProtocolError);
    const double maxHz = m_board->MaxTckHz();
    std::vector<std::uint8_t> answer;
    // A board limit of 0 or less counts as no limit. With a limit of 10 MHz and the clock at 15
    // MHz the flag passed on is true.
    scan::Run(c.data, m_tap, *m_board, maxHz > 0 && m_tckHz > maxHz, answer);
    return answer;
}
