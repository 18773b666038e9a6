// After a reboot the probe is given its probe program, or told to use the one it holds.
#include "base/files.h"
#include "firmware_update/bytes.h"
#include "firmware_update/image_records.h"
#include "firmware_update/updater.h"

namespace rivetta {

namespace {

// Polling every 100 ms gives the probe about a second to report ready.
constexpr int kReadyWithinMs = 1000;
constexpr int kReadyPollMs = 100;

bool Busy(const StateAnswer& a) {
    return a[40] == 1 || a[42] == 1;
}

}  // namespace

// Waits until the probe is ready, loads the program if the state asks for it, then sends the
// finishing commands. A busy probe is left alone, but a failed first query does not count as busy.
bool Updater::PrepareProbeProgram(const std::filesystem::path& folder) {
    StateAnswer state;
    if (m_probe.State(0, 1, state) == 0 && Busy(state))
        return false;
    const auto start = m_platform.Now();
    for (;;) {
        StateAnswer ready;
        if (m_probe.State(0x11, 1, ready) != 0)
            return false;
        if (ready[2] == 1)
            break;
        // Checked after the query, so the probe is asked at least once however slow that answer
        // was.
        if (m_platform.Now() - start >= std::chrono::milliseconds(kReadyWithinMs))
            return false;
        m_platform.SleepMs(kReadyPollMs);
    }
    bool loaded = m_probe.State(0, 1, state) == 0;
    if (loaded && Get16(&state[20]) == 1)
        loaded = LoadProbeProgram(folder);
    // Each step runs only if the one before it succeeded.
    loaded = loaded && m_probe.State(0x31) == 0 && m_probe.Command(0x84, {}, {}) == 0;
    // Sent even when loading failed, once the probe has reported ready; the result needs both.
    const bool closed = m_probe.State(0x12) == 0;
    return loaded && closed;
}

bool Updater::LoadProbeProgram(const std::filesystem::path& folder) {
    StateAnswer state;
    // A nonzero first word means there is nothing to load.
    if (m_probe.State(0, 1, state) == 0 && Get32(state.data()) != 0)
        return true;
    std::uint8_t nameBytes[16];
    if (m_probe.ServiceBytes(32, {0, 0, 0, 0}, nameBytes) != 0)
        return false;
    // The end index is inclusive, so the name has at most 15 characters and the last byte is never
    // used.
    const std::string name = TextRun(nameBytes, 16, 0, 14);
    const auto path = FilePath(name, folder);
    std::vector<std::uint8_t> file;
    std::error_code ec;
    constexpr std::uint64_t kMaxProgramFileBytes = 16 * 1024 * 1024;  // probe programs are KBs
    if (!path || !ReadFileBytes(*path, file, kMaxProgramFileBytes, ec))
        return false;

    // The file is sent unless the probe holds a newer program than the file's.
    std::uint8_t a[16], b[16];
    // Without both of the probe's texts, or with a file too short to hold its own up to offset 24,
    // no comparison is possible and the file is sent.
    bool send = m_probe.ServiceBytes(369, {1, 1, 0, 0}, a) != 0 ||
                m_probe.ServiceBytes(369, {1, 2, 0, 0}, b) != 0 || file.size() < 25;
    if (!send) {
        const std::string textA = TextRun(a, 16, 0, 14), textB = TextRun(b, 16, 0, 14);
        const std::string textC = TextRun(file.data(), file.size(), 11, 15);
        const std::string textD = TextRun(file.data(), file.size(), 16, 24);
        // Bytes compare as unsigned, so values above 0x7F sort after ASCII whatever the sign of
        // char.
        auto greater = [](const std::string& x, const std::string& y) {
            return std::lexicographical_compare(
                y.begin(), y.end(), x.begin(), x.end(), [](char p, char q) {
                    return static_cast<unsigned char>(p) < static_cast<unsigned char>(q);
                });
        };
        // Equal pairs are sent again, and one greater text is enough even if the other is smaller.
        // With the first texts equal and the file's second one smaller, nothing is sent.
        send = (textC == textA && textD == textB) || greater(textC, textA) || greater(textD, textB);
    }
    // The probe is told to use the program it holds.
    if (!send)
        return m_probe.Service(370, 0) == 0;
    return DownloadProbeProgram(file);
}

// Sends the records as a pipelined transfer: begin, data packets, end. A data packet is a 16-bit
// 1, the address, the length and up to 4096 bytes, so a record of 5000 bytes takes two, of 4096
// and 904. File bytes after the last whole record are not sent.
bool Updater::DownloadProbeProgram(const std::vector<std::uint8_t>& file) {
    RivettaLink& link = m_probe.Link();
    std::vector<std::uint8_t> packet(10 + kChunk);
    Put16(packet.data(), 0x0080);
    if (link.Type3(1, packet.data(), 2) != 0)
        return false;
    for (const ImageRecord& r : ParseImageRecords(file)) {
        for (std::uint32_t sent = 0; sent < r.length;) {
            const std::uint32_t n = std::min(kChunk, r.length - sent);
            Put16(packet.data(), 1);
            Put32(packet.data() + 2, r.address + sent);
            Put32(packet.data() + 6, n);
            std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(r.dataOffset + sent), n,
                        packet.begin() + 10);
            // Only the 10 header bytes and n data bytes are passed on, because the reused packet
            // may hold older data behind them.
            if (link.Type3(2, packet.data(), static_cast<int>(n + 10)) != 0)
                return false;
            sent += n;
        }
    }
    Put16(packet.data(), 0);
    return link.Type3(3, packet.data(), 2) == 0;
}

}  // namespace rivetta
