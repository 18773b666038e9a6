// Rivetta as a host program uses it: rivetta-host loads libquordll.so and librivetta.so and
// updates a halyard-sim probe from a folder of image files.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <tuple>

#include <nlohmann/json.hpp>

#include "base/files.h"
#include "support/program_process.h"
#include "support/sim/sim_fixture.h"
#include "support/temp_dir.h"

namespace {

constexpr std::uint32_t kBootId = 0x00020000, kBootAddress = 0x00100000;
constexpr std::uint32_t kCommonId = 0x00000001, kCommonAddress = 0x00200000;
constexpr std::uint32_t kSpdId = 0x10200003;
constexpr std::uint32_t kStatusKey = 0xEFFEFFFF, kIdentityKey = 0xEFFDFFFF;

// A probe declaring a boot image (first table part), a common image compared by its header,
// a storage item of type 1 and an image of type 2 that type 1 never asks for.
constexpr const char* kProbe = R"({"serial": "RIV0001", "firmwareUpdate": {
  "rebootWaitMs": 200, "rebootDownMs": 300, "images": [
    {"id": 131072, "address": 1048576, "prepareSize": 65536, "name": "KORUBOOT.BIN"},
    {"id": 1, "address": 2097152, "prepareSize": 262144, "name": "KORUCOM.BIN"},
    {"id": 270532611, "prepareSize": 4096, "name": "KORUSPD.DAT"},
    {"id": 536870917, "address": 4194304, "prepareSize": 4096, "name": "OTHER.BIN"}]}})";

std::string CommonImage(const std::string& version) {
    std::string image = "HDR0" + std::string(7, 'x') + version + "20240101" + "X" + "1200";
    image.resize(70000, 'c');
    return image;
}

std::string SpdImage(const std::string& text) {
    std::string image(48, '\0');
    image.replace(0, 8, "SPD-NAME");
    image.replace(16, text.size(), text);
    return image + std::string(30, 's');
}

// The probe program: one record {address, length, data} whose data holds the version texts
// at 11..15 and 16..24 of the file.
std::string ProgramImage() {
    std::string data = std::string(3, 'P') + "2.50" + std::string(1, '\0') + "20240131" +
                       std::string(1, '\0') + std::string(20, 'q');
    std::string record(8, '\0');
    record[1] = 0x10;
    record[4] = static_cast<char>(data.size());
    return record + data;
}

std::vector<std::uint8_t> Bytes(const std::string& s) {
    return {s.begin(), s.end()};
}

struct HostRun {
    int exit = -1;
    std::vector<std::string> lines;

    bool Has(const std::string& text) const {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.find(text) != std::string::npos; });
    }
    std::size_t Count(const std::string& text) const {
        return static_cast<std::size_t>(
            std::count_if(lines.begin(), lines.end(),
                          [&](const std::string& l) { return l.find(text) != std::string::npos; }));
    }
    std::vector<int> Progress() const {
        std::vector<int> values;
        for (const auto& l : lines) {
            if (l.rfind("progress ", 0) == 0)
                values.push_back(std::stoi(l.substr(9)));
        }
        return values;
    }
};

// rivetta-host with its standard error joined to its output.
HostRun RunHost(const std::vector<std::string>& args) {
    std::vector<std::string> shell = {"-c", "exec \"$0\" \"$@\" 2>&1",
                                      (ProgramFolder() / "rivetta-host").string()};
    shell.insert(shell.end(), args.begin(), args.end());
    ProgramProcess host("/bin/sh", shell, {.output = true});
    HostRun run;
    // The host prints no empty line: an empty one is the end of its output.
    for (std::string line; !(line = host.NextLine(std::chrono::seconds(60))).empty();) {
        run.lines.push_back(line);
    }
    run.exit = host.Wait();
    return run;
}

std::string Dump(const HostRun& run) {
    std::string text;
    for (const auto& l : run.lines) text += l + "\n";
    return text;
}

class RivettaHostTest : public ::testing::Test {
public:
    RivettaHostTest() {
        WriteImage("KORUBOOT.BIN", std::string(5000, 'b'));
        WriteImage("KORUCOM.BIN", CommonImage("V1.00"));
        WriteImage("KORUSPD.DAT", SpdImage("TEXT1"));
        WriteImage("KORUPROG.ECP", ProgramImage());
    }

    void WriteImage(const std::string& name, const std::string& bytes) {
        std::ofstream(images / name, std::ios::binary) << bytes;
    }
    nlohmann::json Firmware(nlohmann::json request) {
        request["op"] = "firmware";
        const auto reply = sim.Control().Request(request);
        EXPECT_TRUE(reply.value("ok", false)) << reply.dump();
        return reply;
    }
    std::vector<std::uint8_t> Memory(std::uint32_t address, std::size_t length) {
        return Firmware({{"action", "read"}, {"address", address}, {"length", length}})["bytes"];
    }
    nlohmann::json Item(std::uint32_t key) {
        return Firmware({{"action", "item"}, {"key", key}})["bytes"];
    }
    std::string Folder() const { return images.Path().string(); }
    std::string Update(int type = 1, int start = 0, int end = 100) {
        return "update:" + std::to_string(type) + "," + std::to_string(start) + "," +
               std::to_string(end) + "," + Folder();
    }
    std::string Check() const { return "get:CheckUpdateEx,1," + Folder(); }
    std::string CheckWithInfo() const { return "get:CheckUpdateAndGetInfo,1," + Folder(); }

    int held = 0;
    std::unique_ptr<ScopedEnv> reconnectLimit;
    TestBus bus;
    TempDir config;
    TempDir images;
    SimProcess sim{bus.Folder(),
                   {"--config", config.Write("probe.json", kProbe).string(), "--usb"}};
};

TEST_F(RivettaHostTest, AnUpdateWritesTheDifferingImagesRebootsAndTheProbeThenMatches) {
    const HostRun first = RunHost({Check(), Update(1, 10, 90), Check()});
    ASSERT_EQ(first.exit, 0) << Dump(first);
    EXPECT_TRUE(first.lines.size() > 1 &&
                first.lines[1].find("= 1, value 0x1") != std::string::npos)
        << Dump(first);
    EXPECT_TRUE(first.lines.back().find("= 1, value 0x0") != std::string::npos) << Dump(first);
    const auto progress = first.Progress();
    ASSERT_FALSE(progress.empty());
    EXPECT_GE(progress.front(), 10);
    EXPECT_EQ(progress.back(), 90);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end())) << Dump(first);

    EXPECT_EQ(Item(kStatusKey), nlohmann::json(std::vector<int>{1}));
    EXPECT_EQ(Item(kIdentityKey).size(), 144u);
    EXPECT_EQ(Item(kSpdId), nlohmann::json(Bytes(SpdImage("TEXT1"))));

    // A new common image: only it is written, the probe reboots and comes back with it.
    WriteImage("KORUCOM.BIN", CommonImage("V1.01"));
    sim.Control().Request({{"op", "clearTrace"}});
    const HostRun second = RunHost({Check(), Update(), Check()});
    ASSERT_EQ(second.exit, 0) << Dump(second);
    EXPECT_TRUE(second.lines[1].find("= 1, value 0x1") != std::string::npos) << Dump(second);
    EXPECT_TRUE(second.lines.back().find("= 1, value 0x0") != std::string::npos) << Dump(second);
    EXPECT_EQ(Memory(kCommonAddress, 70000), Bytes(CommonImage("V1.01")));
    EXPECT_EQ(Memory(kBootAddress, 5000), Bytes(std::string(5000, 'b')));

    bool restarted = false, reselected = false;
    int regionWrites = 0;
    for (const auto& r : sim.Control().Trace()) {
        restarted = restarted || (r.word == 0x5F && r.sub == 239);
        reselected = reselected || (restarted && r.word == 0x8C && r.sub == 0x32);
        regionWrites += r.word == 0x85 ? 1 : 0;
    }
    EXPECT_TRUE(restarted);
    EXPECT_TRUE(reselected);
    // The common image in 4096-byte chunks from offset 16 on, then its head (19), and the
    // table's two parts (3); the boot image would add 3 more.
    EXPECT_EQ(regionWrites, 22);
}

// An empty, cut or oversized image file is refused naming it, and telling why, before anything
// is written: the probe's images, table and records stay as the last update left them, and it
// is not rebooted.
TEST_F(RivettaHostTest, AnEmptyOrCutImageIsRefusedNamingItAndTheProbeIsLeftAsItWas) {
    ASSERT_EQ(RunHost({Update()}).exit, 0);
    auto probeState = [&] {
        return std::tuple(Memory(kBootAddress, 65536), Memory(kCommonAddress, 262144),
                          Memory(0x00F00000, 0x1000), Item(kSpdId), Item(kStatusKey),
                          Item(kIdentityKey));
    };
    const auto before = probeState();
    const std::string common = CommonImage("V1.00"), spd = SpdImage("TEXT1");
    const struct {
        const char* name;
        std::string good, bad;
        const char* why;
    } cases[] = {
        {"KORUBOOT.BIN", std::string(5000, 'b'), "", "why: the file is empty"},
        {"KORUCOM.BIN", common, common.substr(0, common.size() / 2),
         "why: the file holds 35000 bytes, the probe's firmware table records 70000 for it"},
        {"KORUSPD.DAT", spd, spd.substr(0, spd.size() / 2), "why: the file holds 39 bytes"},
        {"KORUSPD.DAT", spd, std::string(1 << 20, 's'),
         "why: the file holds 1048576 bytes, more than the 4096 its table entry has room for"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        WriteImage(c.name, c.bad);
        sim.Control().Request({{"op", "clearTrace"}});
        const HostRun run = RunHost({Update()});
        EXPECT_EQ(run.exit, 1) << Dump(run);
        // The error text is the file's name alone; why follows on a line of its own.
        const auto error =
            std::find(run.lines.begin(), run.lines.end(), std::string("error: ") + c.name);
        ASSERT_NE(error, run.lines.end()) << Dump(run);
        ASSERT_NE(error + 1, run.lines.end()) << Dump(run);
        EXPECT_EQ(error[1].rfind(c.why, 0), 0u) << Dump(run);
        for (const auto& r : sim.Control().Trace()) {
            EXPECT_FALSE(r.word == 0x85 || r.word == 0x82 || (r.word == 0x5F && r.sub == 239))
                << "written or rebooted: " << r.word << "/" << r.sub;
        }
        EXPECT_TRUE(probeState() == before) << "the probe was changed";
        WriteImage(c.name, c.good);
    }
}

// The host is killed in the middle of an update, as the only program on the probe: the next
// host may update it, finds the half-written image and writes it again.
TEST_F(RivettaHostTest, AnUpdateKilledHalfwayIsFoundAndCompletedByTheNextHost) {
    // Region writes answer late: the host is killed while it writes the common image.
    sim.Control().Request(
        {{"op", "fault"}, {"action", "delay"}, {"word", 0x85}, {"delayMs", 50}, {"count", -1}});
    {
        ProgramProcess host(ProgramFolder() / "rivetta-host", {Update()}, {.output = true});
        int percentage = -1;
        for (std::string line; percentage < 50;) {
            line = host.NextLine(std::chrono::seconds(60));
            ASSERT_FALSE(line.empty()) << "the update ended before half of it";
            if (line.rfind("progress ", 0) == 0)
                percentage = std::stoi(line.substr(9));
        }
        ASSERT_LT(percentage, 100);
        host.Kill();
    }
    sim.Control().Request({{"op", "clearFaults"}});
    EXPECT_NE(Memory(kCommonAddress, 70000), Bytes(CommonImage("V1.00")));
    const HostRun next = RunHost({Check(), Update(), Check()});
    ASSERT_EQ(next.exit, 0) << Dump(next);
    EXPECT_TRUE(next.lines[1].find("= 1, value 0x1") != std::string::npos) << Dump(next);
    EXPECT_TRUE(next.lines.back().find("= 1, value 0x0") != std::string::npos) << Dump(next);
    EXPECT_EQ(Memory(kCommonAddress, 70000), Bytes(CommonImage("V1.00")));
    EXPECT_EQ(Item(kStatusKey), nlohmann::json(std::vector<int>{1}));
}

// A probe that comes back as a HID device after its reboots, with a record image written in
// its update state.
constexpr const char* kHidProbe = R"({"serial": "RIV0002", "productId": 10, "firmwareUpdate": {
  "rebootWaitMs": 200, "rebootDownMs": 300, "images": [
    {"id": 1048578, "address": 5242880, "prepareSize": 4096, "name": "RECORDS.BIN"}]}})";

TEST(RivettaHidProbeTest, TheArrivalOfAProbeOnItsBusIsWaitedForThroughTheUpdateState) {
    TestBus bus;
    TempDir config, images;
    SimProcess sim(bus.Folder(),
                   {"--config", config.Write("probe.json", kHidProbe).string(), "--usb"});
    // First record: address 0 (not written); then four bytes at 0x600010.
    std::string records(16, '\0');
    records[4] = 8;
    records += std::string("\x10\x00\x60\x00\x04\x00\x00\x00", 8) + "DATA";
    images.Write("RECORDS.BIN", records);
    images.Write("KORUPROG.ECP", ProgramImage());
    const std::string folder = images.Path().string();
    const HostRun run = RunHost({"update:1,0,100," + folder, "get:CheckUpdate," + folder});
    ASSERT_EQ(run.exit, 0) << Dump(run);
    EXPECT_TRUE(run.lines.back().find("= 1, value 0x0") != std::string::npos) << Dump(run);
    const auto reply = sim.Control().Request(
        {{"op", "firmware"}, {"action", "read"}, {"address", 0x600010}, {"length", 4}});
    EXPECT_EQ(reply["bytes"], nlohmann::json(Bytes("DATA")));
    int entered = 0, left = 0;
    for (const auto& r : sim.Control().Trace()) {
        entered += r.word == 0x5F && r.sub == 434 ? 1 : 0;
        left += r.word == 0x5F && r.sub == 410 ? 1 : 0;
    }
    EXPECT_EQ(entered, 1);
    EXPECT_EQ(left, 1);
}

struct FailureCase {
    const char* name;
    std::function<void(RivettaHostTest&)> fault;
    std::function<std::string(RivettaHostTest&)> step;
    std::string error;
    std::function<void(RivettaHostTest&)> clear;
    bool needed = true;  // by the next check: the failed step, or the fresh probe, left it so
};

class RivettaHostFailureTest : public RivettaHostTest,
                               public ::testing::WithParamInterface<FailureCase> {};

TEST_P(RivettaHostFailureTest, AFailureGivesItsTextAndTheNextUpdateSucceeds) {
    const FailureCase& c = GetParam();
    if (c.fault)
        c.fault(*this);
    const HostRun failed = RunHost({c.step(*this)});
    EXPECT_EQ(failed.exit, 1) << Dump(failed);
    EXPECT_TRUE(failed.Has("error: " + c.error)) << Dump(failed);
    if (c.clear)
        c.clear(*this);
    // The next check says whether an update is needed, with the info word as without it.
    const HostRun check = RunHost({Check(), CheckWithInfo()});
    EXPECT_EQ(check.exit, 0) << Dump(check);
    EXPECT_TRUE(check.Has(Check().substr(4) + "\") = 1, value 0x" + (c.needed ? "1" : "0")))
        << Dump(check);
    EXPECT_TRUE(check.Has(CheckWithInfo().substr(4) + "\") = 1, value 0x" + (c.needed ? "8" : "0")))
        << Dump(check);
    const HostRun next = RunHost({Update(), Check()});
    EXPECT_EQ(next.exit, 0) << Dump(next);
    EXPECT_TRUE(next.lines.back().find("= 1, value 0x0") != std::string::npos) << Dump(next);
}

const FailureCase kFailures[] = {
    {"VerifyError",
     [](RivettaHostTest& t) {
         t.Firmware({{"action", "corrupt"}, {"id", kCommonId}});
     },
     [](RivettaHostTest& t) { return t.Update(); }, "Verify error occurred at KORUCOM.BIN .",
     [](RivettaHostTest& t) {
         t.Firmware({{"action", "clearFaults"}});
     }},
    {"ProbeInUse",
     [](RivettaHostTest& t) {
         t.held = t.Firmware({{"action", "holdQuorId"}})["quorId"].get<int>();
     },
     [](RivettaHostTest& t) { return t.Update(); }, "This probe is already used.",
     [](RivettaHostTest& t) {
         t.Firmware({{"action", "releaseQuorId"}, {"quorId", t.held}});
     }},
    {"MissingFile",
     [](RivettaHostTest& t) {
         std::filesystem::rename(t.images / "KORUSPD.DAT", t.config / "KORUSPD.DAT");
     },
     [](RivettaHostTest& t) { return t.Update(); }, "KORUSPD.DAT",
     [](RivettaHostTest& t) {
         std::filesystem::rename(t.config / "KORUSPD.DAT", t.images / "KORUSPD.DAT");
     }},
    {"TypeOutOfRange", {}, [](RivettaHostTest& t) { return t.Update(15); }, "Parameter", {}},
    {"ProgressRangeBackwards",
     {},
     [](RivettaHostTest& t) { return t.Update(1, 50, 20); },
     "Parameter",
     {}},
    {"ProbeStaysAwayAfterTheReboot",
     [](RivettaHostTest& t) {
         t.Firmware({{"action", "set"}, {"staysAway", true}});
         t.reconnectLimit = std::make_unique<ScopedEnv>("KELMORA_RIVETTA_RECONNECT_MS", "1500");
     },
     [](RivettaHostTest& t) { return t.Update(); }, "RebootSystem for finishing firmware update",
     [](RivettaHostTest& t) {
         t.reconnectLimit.reset();
         t.Firmware({{"action", "clearFaults"}});
         t.sim.Control().Request({{"op", "replug"}});
     },
     false},  // everything was written before the final reboot
};

INSTANTIATE_TEST_SUITE_P(Faults, RivettaHostFailureTest, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RivettaOldQuordllTest, AQuordllWithoutARequiredFunctionIsNamedAtEveryCommand) {
    TempDir images;
    const HostRun run =
        RunHost({"--no-session", "--quordll", OLD_QUORDLL, "run:Update," + images.Path().string(),
                 "get:CheckUpdate," + images.Path().string()});
    EXPECT_EQ(run.exit, 1) << Dump(run);
    EXPECT_EQ(run.Count("\"libquordll.so\""), 2u) << Dump(run);
    EXPECT_FALSE(run.Has("is Old.")) << Dump(run);
    EXPECT_EQ(run.Count("error: PreProcess"), 2u) << Dump(run);
}

}  // namespace
