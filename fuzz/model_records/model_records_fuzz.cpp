// The model's record readers over arbitrary bytes: the first byte chooses the record, the
// rest is the archive. A reader may only end with ArchiveError; anything else is a finding.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "base/archive.h"
#include "base/messages.h"
#include "model/device.h"
#include "model/port_alias.h"
#include "model/signal.h"
#include "silent_messages.h"

namespace {

// Builds a device with three ports, P1, P2 and PA7 on pins 1, 2 and A7, so the device record is
// read into an object that already has ports.
std::shared_ptr<CDevice> DeviceWithPorts() {
    auto device = std::make_shared<CDevice>("Unknown");
    for (const char* pin : {"1", "2", "A7"}) {
        auto port = std::make_shared<CPort>();
        port->SetDevice(device);
        port->SetPinName(pin);
        port->SetOriginalName(std::string("P") + pin);
        port->SetPortName(std::string("P") + pin);
        device->AddPort(port);
    }
    return device;
}

// The selector is taken modulo 4, so every byte value picks a reader: 5 gives 5 % 4 = 1, the
// device.
void ReadRecords(std::uint8_t which, Archive& ar) {
    switch (which % 4) {
        case 0: {
            while (!ar.AtEnd()) ReadSignalEntry(ar);
            break;
        }
        case 1: {
            auto device = DeviceWithPorts();
            // The three reads share one archive, each starting where the last stopped, so their
            // order decides which bytes each sees. The stores below run only if none of them
            // throws.
            device->Serialize(ar);
            device->SerializeChainState(ar);
            device->SerializePortNames(ar);
            Archive out;
            device->Serialize(out);
            device->SerializePortNames(out);
            break;
        }
        case 2: {
            CPortAliasTable table;
            table.Serialize(ar);
            break;
        }
        default: {
            CGroup group;
            group.Serialize(ar);
            const std::vector<CPinStatus> statuses(8, 0x11);
            // The caller catches only ArchiveError, so invalid_argument has to be absorbed here.
            // If the hex line throws it, the binary line is skipped.
            try {
                CGroup::FormatHex(group.GetValue(statuses));
                CGroup::FormatBinary(group.GetOutputValue(statuses));
            } catch (const std::invalid_argument&) {
            }
            break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Static, because the message service keeps being used through this pointer after the call
    // returns.
    static SilentMessages silent;
    SetMessageService(&silent);
    // Without a first byte there is no selector, and size - 1 would wrap around.
    if (size == 0) return 0;
    Archive ar(std::span<const std::uint8_t>(data + 1, size - 1));
    try {
        ReadRecords(data[0], ar);
    } catch (const ArchiveError&) {
    }
    return 0;
}
