#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/device.h"
#include "model/port_name_index.h"
#include "unit/model/model_fixtures.h"

namespace {

// Ports TDO (pin 12), TDI (pin 13) listed twice, OTHER (pin 12 again) and LED (pin A7).
class PortNameIndexTest : public testing::Test {
protected:
    void SetUp() override {
        device = std::make_shared<CDevice>("CHIPA");
        tdo = AddTestPort(device, "12", "TDO");
        tdi = AddTestPort(device, "13", "TDI");
        other = AddTestPort(device, "12", "OTHER");
        device->AddPort(tdi);
        led = AddTestPort(device, "A7", "LED");
    }

    // The index answers as the device's own search does, for every port and name.
    void ExpectSameAnswersAsTheDevice(const PortNameIndex& index) const {
        const std::vector<std::string> names = {"TDO",   "tdo", "TDI",  "13",  "12",
                                                "OTHER", "LED", "led",  "Foo", "FOO",
                                                "A7",    "a7",  "TDO2", "",    "X"};
        const CPort foreign;
        std::vector<const CPort*> ports = {&foreign};
        for (const auto& port : device->GetPorts()) ports.push_back(port.get());
        for (const CPort* port : ports) {
            for (const std::string& name : names) {
                SCOPED_TRACE((port == &foreign ? std::string("foreign") : port->GetPortName()) +
                             " / " + name);
                EXPECT_EQ(index.IsUsedByOther(port, name), device->IsPortNameUsed(port, name));
            }
        }
    }

    std::shared_ptr<CDevice> device;
    std::shared_ptr<CPort> tdo, tdi, other, led;
};

TEST_F(PortNameIndexTest, FindsTheFirstPortOfAPinExactly) {
    const PortNameIndex index(device->GetPorts());
    EXPECT_EQ(index.FindByPinName("12"), tdo);
    EXPECT_EQ(index.FindByPinName("A7"), led);
    EXPECT_EQ(index.FindByPinName("a7"), nullptr);
    EXPECT_EQ(index.FindByPinName("99"), nullptr);
}

TEST_F(PortNameIndexTest, NameUseFollowsEveryRename) {
    struct Step {
        int port;  // position in the device's ports
        const char* name;
        bool renamed;
    };
    const Step steps[] = {
        {4, "Foo", true}, {4, "Foo", false}, {0, "led", true},  {1, "TDO2", true},
        {4, "FOO", true}, {0, "TDO", true},  {2, "tdo2", true}, {3, "TDI", true},
    };
    PortNameIndex index(device->GetPorts());
    ExpectSameAnswersAsTheDevice(index);
    for (const Step& step : steps) {
        CPort& port = *device->GetPorts()[static_cast<std::size_t>(step.port)];
        SCOPED_TRACE(port.GetPortName() + " -> " + step.name);
        EXPECT_EQ(index.Rename(port, step.name), step.renamed);
        EXPECT_EQ(port.GetPortName(), step.name);
        ExpectSameAnswersAsTheDevice(index);
    }
}

}  // namespace
