// The project's element records over arbitrary bytes: the first byte chooses the record and
// whether a board is there to find ports in, the rest is the archive. A reader may only end
// with ArchiveError; what it read must store again.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "base/archive.h"
#include "conntest/connection_test.h"
#include "conntest/connection_test_host.h"
#include "model/board.h"
#include "pin_status/port_list.h"
#include "waveform/wave_view_pattern.h"

namespace {

// Devices CHIPA (U1) and CHIPB with the ports the seeds name.
const CBoard& Board() {
    static CBoard* board = [] {
        auto* b = new CBoard;
        const char* names[2][3][2] = {{{"1", "A0"}, {"2", "A1"}, {"3", "IN0"}},
                                      {{"10", "D0"}, {"11", "D1"}, {"12", "D2"}}};
        for (int d = 0; d < 2; ++d) {
            auto device = b->AddNewDevice(d == 0 ? "CHIPA" : "CHIPB");
            device->SetChainIndex(d);
            for (const auto& pin : names[d]) {
                auto port = std::make_shared<CPort>();
                port->SetDevice(device);
                port->SetType(kPortInOut);
                port->SetPinName(pin[0]);
                port->SetOriginalName(pin[1]);
                port->SetPortName(pin[1]);
                device->AddPort(port);
            }
        }
        b->GetDevices()[0]->SetReferenceName("U1");
        return b;
    }();
    return *board;
}

// The project as a test sees it: the board, no groups, no port name file ever read.
class FuzzHost : public IConnectionTestHost {
public:
    const CBoard* GetBoard() const override { return &Board(); }
    const SignalPtrList& GetSignals() const override { return m_groups; }
    std::shared_ptr<CPort> GetPortAt(int) const override { return nullptr; }
    PortPtrList GetAllPorts() const override { return {}; }
    bool SetDeviceReferenceName(const std::shared_ptr<CDevice>&, const std::string&) override {
        return false;
    }
    bool LoadPortAliasFile(const std::shared_ptr<CDevice>&, const std::filesystem::path&,
                           std::string& errorText, const CConnectionTest&) override {
        errorText = "not read";
        return false;
    }
    bool ExecuteEXTEST(const PortPtrList&, const PortPtrList&) override { return false; }

private:
    SignalPtrList m_groups;
};

void ReadAndStoreTest(Archive& ar, bool withBoard) {
    static FuzzHost host;
    CConnectionTest test("t", withBoard ? &host : nullptr);
    test.OpenErrorList();
    try {
        test.Serialize(ar);
    } catch (const ArchiveError&) {
    }
    test.CloseErrorList();
    Archive out;
    test.Serialize(out);
}

template <typename Record>
void ReadAndStore(Archive& ar, const CBoard* board) {
    Record record("r");
    try {
        record.Serialize(ar, board);
    } catch (const ArchiveError&) {
    }
    Archive out;
    record.Serialize(out, board);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    Archive ar(std::span<const std::uint8_t>(data + 1, size - 1));
    const CBoard* board = (data[0] & 1) ? nullptr : &Board();
    switch ((data[0] >> 1) % 3) {
        case 0:
            ReadAndStore<CPortList>(ar, board);
            break;
        case 1:
            ReadAndStoreTest(ar, board != nullptr);
            break;
        default:
            ReadAndStore<CWaveViewPattern>(ar, board);
            break;
    }
    return 0;
}
