/*
 * Sets up what the update tests run against: a temporary fw folder filled with image files, a
 * simulated platform and link, and a Host that joins them. The constructor writes a complete set
 * of good files, and the default probe configuration names those same files. A test must add a
 * probe to the link before it updates or checks. It then changes a file or the probe's own store,
 * runs the operation, and reads the outcome from the probe's memory, the command log and the error
 * texts.
 */
#pragma once

#include <fstream>
#include <string>
#include <vector>

#include "firmware_update/operations.h"
#include "support/temp_dir.h"
#include "unit/firmware_update/sim_link.h"

// The address ranges of the memory images lie far apart, so a write that strays from one image
// does not land in another.
inline constexpr std::uint32_t kBootId = 0x00020000, kBootAddress = 0x00100000;
inline constexpr std::uint32_t kCommonId = 0x00000001, kCommonAddress = 0x00200000;
inline constexpr std::uint32_t kSpdId = 0x10200003;
inline constexpr std::uint32_t kType3Id = 0x30000006, kType3Address = 0x00300000;
// Keys of two records that an update itself leaves in the probe's storage, next to the storage
// images.
inline constexpr std::uint32_t kStatusKey = 0xEFFEFFFF, kIdentityKey = 0xEFFDFFFF;

// Images of a probe: a boot image in the first table part, a common image compared by its
// header, a storage item of type 1 and an image of type 3.
inline FirmwareUpdateConfig UpdateConfig() {
    // Tests change entries by index, so the order matters: 0 is the boot image, 1 the common
    // image, 2 the storage item, which has neither an address nor a size.
    FirmwareUpdateConfig c;
    c.rebootWaitMs = 1500;
    c.rebootDownMs = 2500;
    c.images = {{kBootId, kBootAddress, 0x10000, "KORUBOOT.BIN", 0},
                {kCommonId, kCommonAddress, 0x40000, "KORUCOM.BIN", 0},
                {kSpdId, 0, 0, "KORUSPD.DAT", 0},
                {kType3Id, kType3Address, 0x1000, "TYPE3.BIN", 0}};
    return c;
}

inline ProbeConfig Probe(const std::string& serial, FirmwareUpdateConfig update = UpdateConfig()) {
    ProbeConfig c;
    c.serial = serial;
    c.firmwareUpdate = std::move(update);
    return c;
}

// The version starts at offset 4 + 7 = 11, where the second compared range of header A begins. It
// should be five characters long, like V1.00, or the fields behind it move. The filler brings the
// file to 9000 bytes, more than two chunks of 4096.
inline std::string CommonImage(const std::string& version) {
    std::string image = "HDR0" + std::string(7, 'x') + version + "20240101" + "X" + "1200";
    image.resize(9000, 'c');
    return image;
}

// One record for address 0x1000 with 3 + 4 + 1 + 8 + 1 + 20 = 37 bytes of data. Only the low byte
// of the length is set, so the data must stay below 256 bytes.
inline std::string ProgramImage(const std::string& version = "2.50") {
    std::string data = std::string(3, 'P') + version + std::string(1, '\0') + "20240131" +
                       std::string(1, '\0') + std::string(20, 'q');
    std::string record(8, '\0');
    record[1] = 0x10;
    record[4] = static_cast<char>(data.size());
    return record + data;
}

inline std::vector<std::uint8_t> Bytes(const std::string& s) {
    return {s.begin(), s.end()};
}

// One host with a probe in this process and a folder of images beside the host program.
class UpdaterTest : public ::testing::Test {
public:
    UpdaterTest() {
        Write("KORUBOOT.BIN", std::string(5000, 'b'));
        Write("KORUCOM.BIN", CommonImage("V1.00"));
        Write("KORUSPD.DAT", std::string(48, 's'));
        Write("TYPE3.BIN", std::string(100, '3'));
        Write("KORUPROG.ECP", ProgramImage());
    }
    // Opening the stream truncates an existing file, so a test can replace an image at any time,
    // also with a shorter one.
    void Write(const std::string& name, const std::string& bytes) {
        std::ofstream(folder / "fw" / name, std::ios::binary) << bytes;
    }
    UpdateStore& Store(int probe = 0) { return link.At(probe).Update(); }
    std::vector<std::uint8_t> Memory(std::uint32_t address, std::uint32_t length, int probe = 0) {
        return Store(probe).Read(address, length);
    }
    int Update(int type = 1, std::uint32_t* detail = nullptr) {
        return rivetta::Update(host, {}, 0, 100, type, "fw", detail);
    }
    std::uint32_t Need(int type = 1) {
        // 7 is no answer a check gives here, so a result that was never written can't pass for 0
        // or 1.
        std::uint32_t need = 7;
        EXPECT_EQ(rivetta::CheckUpdate(host, &need, nullptr, type, "fw"), 1) << Error();
        return need;
    }
    static std::string Error() {
        char text[1100] = {};
        rivetta::RunCommandWithString("GetErrorInformation", text, sizeof text);
        return text;
    }
    static std::string Why() {
        char text[1100] = {};
        rivetta::RunCommandWithString("GetErrorReason", text, sizeof text);
        return text;
    }
    // Counts over the probe's whole log. A test that runs several updates has to cut off the
    // earlier commands itself.
    int Count(std::uint32_t command, int probe = 0) const {
        const auto c = link.Commands(probe);
        return static_cast<int>(std::count(c.begin(), c.end(), command));
    }

    // The order of these members matters: the folder must exist before fw is created in it, the
    // platform takes its path, the link refers to the platform and the host to both. All of them
    // are ready when the constructor body writes the files.
    TempDir folder;
    bool made = std::filesystem::create_directory(folder / "fw");
    FakePlatform platform{folder.Path()};
    SimLink link{platform};
    rivetta::Host host{link, platform};
};
