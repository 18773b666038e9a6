// One process of the bridge tests. It links libquordll.so only.
//   bridge_peer server NAME   opens the first simulated probe and serves it as bridge NAME;
//                             prints "serving" and serves until its input ends
//   bridge_peer client NAME   posts a client request for NAME, opens, withdraws the request and
//                             prints "open RESULT KIND"; then, for each input line "cmd SUB",
//                             runs short command SUB and prints "result R sub S"
//   bridge_peer monitor MODE  monitors in MODE (2: sets byte 5 of every answer seen on the
//                             USB/HID transport to 0x7E); prints "monitoring", then one line
//                             "record OPENKIND RECORDKIND QUORID LEN BYTES" per record
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "integration/quordll/peer_client.h"

namespace {

constexpr std::uint8_t kAlteredByte = 0x7E;

bool ReadLine(std::string& line)
{
    char text[128];
    if (std::fgets(text, sizeof text, stdin) == nullptr) {
        return false;
    }
    line = text;
    return true;
}

int Serve(const char* name)
{
    if (ConnectFirstProbe() != 0 || QUORBRDG_OpenServer(name) != 0) {
        std::printf("failed\n");
        return 3;
    }
    std::printf("serving\n");
    std::fflush(stdout);
    std::string line;
    while (ReadLine(line)) {
    }
    QUORBRDG_CloseServer(name);
    QUOR_DelQuorId();
    QUOR_Close();
    return 0;
}

int RunClient(const char* name)
{
    QUOR_ReqBrdgClient(name);
    const int opened = QUOR_Open(QUOR_KIND_USBHID);
    QUOR_ClrReqBrdgClient(name);
    std::printf("open %d %d\n", opened, QUOR_GetKvdlType());
    std::fflush(stdout);
    std::string line;
    while (ReadLine(line)) {
        if (line.rfind("cmd ", 0) != 0) {
            continue;
        }
        ShortCommand command(static_cast<std::uint32_t>(std::strtoul(line.c_str() + 4, nullptr, 0)));
        const int result = QUOR_Type1(command.words, 22, 22);
        std::printf("result 0x%x sub 0x%x\n", result, command.AnsweredSub());
        std::fflush(stdout);
    }
    QUOR_Close();
    return 0;
}

int Monitor(int mode)
{
    if (QUOR_Open(-1) != 0 || QUOR_SetPeepMode(mode) != 0) {
        std::printf("failed\n");
        return 3;
    }
    std::printf("monitoring\n");
    std::fflush(stdout);
    for (;;) {
        int openKind = 0;
        int recordKind = 0;
        std::uint16_t packetKind = 0;
        std::uint16_t quorId = 0;
        std::uint16_t len = 0;
        std::uint8_t* data = nullptr;
        if (QUOR_TGetPeepDataP(&openKind, &recordKind, &packetKind, &quorId, &len, &data, 100) !=
            0) {
            continue;
        }
        std::string bytes;
        for (int i = 0; i < len && i < 8; ++i) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%02x", data[i]);
            bytes += hex;
        }
        if (mode == 2 && recordKind == 1 && openKind == QUOR_KIND_USBHID && len > 5) {
            data[5] = kAlteredByte;
        }
        QUOR_CompleteGetPeepData();
        std::printf("record %d %d %u %u %s\n", openKind, recordKind, quorId, len, bytes.c_str());
        std::fflush(stdout);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        return 2;
    }
    const std::string role = argv[1];
    if (role == "server") {
        return Serve(argv[2]);
    }
    if (role == "client") {
        return RunClient(argv[2]);
    }
    if (role == "monitor") {
        return Monitor(std::atoi(argv[2]));
    }
    return 2;
}
