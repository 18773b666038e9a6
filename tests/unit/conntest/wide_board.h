#pragma once

#include <memory>
#include <string>

#include "conntest/connection_test.h"
#include "model/board.h"
#include "unit/conntest/ct_test_host.h"
#include "unit/model/model_fixtures.h"

// A project of many wide devices as a connection test sees it: devices Dev0, Dev1, ... of
// bidirectional ports P0, P1, ... (pins 1, 2, ...), each port with its own control cell.
class WideBoardHost : public BoardTestHost {
public:
    WideBoardHost(int devices, int portsPerDevice)
        : BoardTestHost(board), m_portsPerDevice(portsPerDevice) {
        for (int d = 0; d < devices; ++d) {
            const auto device = board.AddNewDevice("WIDE");
            device->SetChainIndex(d);
            for (int p = 0; p < portsPerDevice; ++p)
                AddTestPort(device, std::to_string(p + 1), "P" + std::to_string(p), kPortInOut)
                    ->SetControlCell(3 * p);
        }
        ListPorts();
    }

    bool LoadPortAliasFile(const std::shared_ptr<CDevice>&, const std::filesystem::path&,
                           std::string&, const CConnectionTest&) override {
        return true;
    }
    bool ExecuteEXTEST(const PortPtrList&, const PortPtrList&) override { return true; }

    // The token of the k-th port of the board, by port name.
    std::string Pin(int k) const {
        return "Dev" + std::to_string(k / m_portsPerDevice) + ".P" +
               std::to_string(k % m_portsPerDevice);
    }

    // A net list of n nets over 4n + 2 * (n / 100) ports, with what real ones hold: a group of
    // two pins for every 100 nets (used as the output list of every 50th net), rows without a
    // number, numbers given twice, unknown pins, a pin twice in a list. The data list holds
    // two value rows for every third net, in another order than the nets, and rows of numbers
    // no net has.
    struct Files {
        std::string netList;
        std::string dataList;
    };
    Files Generate(int n) const {
        Files files;
        std::string& kxn = files.netList;
        kxn = "[GroupName]\r\n";
        const int groups = n / 100;
        for (int g = 0; g < groups; ++g)
            kxn += "G" + std::to_string(g) + ", " + Pin(4 * n + 2 * g) + " " +
                   Pin(4 * n + 2 * g + 1) + "\r\n";
        kxn += "[Net]\r\n";
        for (int i = 0; i < n; ++i) {
            std::string number = std::to_string(i + 1);
            if (i % 101 == 100)
                number.clear();
            else if (i % 97 == 96)
                number = std::to_string(i / 2);
            std::string outputs = Pin(4 * i) + " " + Pin(4 * i + 1);
            if (i % 50 == 49 && groups > 0)
                outputs = "G" + std::to_string((i / 50) % groups);
            std::string inputs = Pin(4 * i + 2) + " " + Pin(4 * i + 3);
            if (i % 211 == 210)
                inputs = "Dev0.NOSUCH " + Pin(4 * i + 3);
            if (i % 307 == 306)
                inputs = Pin(4 * i + 2) + " " + Pin(4 * i + 2);
            kxn += number + ", " + outputs + ", " + inputs + "\r\n";
        }
        std::string& kxv = files.dataList;
        kxv = "[NetValue]\r\n";
        for (int i = n - 1; i >= 0; i -= 3) {
            kxv += std::to_string(i + 1) + ", 01, 0X\r\n";
            kxv += std::to_string(i + 1) + ", 10, 1X\r\n";
        }
        for (int i = 0; i < n / 1000 + 1; ++i) kxv += std::to_string(10 * n + i) + ", 11, 11\r\n";
        return files;
    }

    CBoard board;

private:
    int m_portsPerDevice;
};
