/*
 * Compares PortNameIndex with the searches of the device it was built from, before and after a
 * chain of renames. The index is built once from the port list and the alias entries; names then
 * change through its Rename, which must update both the port and its own lookup data. The expected
 * answers come from CDevice at run time, so the two have to agree even on duplicate pins and
 * clashing names.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/device.h"
#include "model/port_alias.h"
#include "model/port_name_index.h"
#include "unit/model/model_fixtures.h"

namespace {

// Ports TDO (pin 12), TDI (pin 13) listed twice, OTHER (pin 12 again) and LED (pin A7); the
// entries ask for every pin and for names that clash with each kind of name, in either case.
class PortNameIndexTest : public testing::Test {
protected:
    void SetUp() override {
        device = std::make_shared<CDevice>("CHIPA");
        AddTestPort(device, "12", "TDO");
        const auto tdi = AddTestPort(device, "13", "TDI");
        AddTestPort(device, "12", "OTHER");
        // The same port object goes in twice. An index that counted list entries instead of ports
        // could take it for a rival of itself.
        device->AddPort(tdi);
        AddTestPort(device, "A7", "LED");
        const char* const entries[][2] = {
            {"12", "TDO"}, {"12", "tdo"}, {"13", "TDI"}, {"13", "12"},   {"A7", "OTHER"},
            {"A7", "led"}, {"A7", "Foo"}, {"12", "FOO"}, {"13", "TDO2"}, {"a7", "13"},
            {"99", "X"},   {"13", ""},    {"12", "A7"},
        };
        int line = 1;
        for (const auto& entry : entries) table.Add({-1, entry[0], entry[1], line++});
        // The pointers are taken once the table is full, because adding an entry could move the
        // earlier ones.
        for (const CPortAlias& alias : table) aliases.push_back(&alias);
    }

    // The index answers every entry as the device's own searches do.
    void ExpectSameAnswersAsTheDevice(const PortNameIndex& index) const {
        for (const CPortAlias& alias : table) {
            SCOPED_TRACE(alias.GetPinName() + " -> " + alias.GetPortName());
            // This starts as null, so for a pin that no port has, such as 99, the index must
            // return null too.
            std::shared_ptr<CPort> expected;
            device->FindPortByPinName(alias.GetPinName(), expected);
            const auto port = index.FindByPinName(alias.GetPinName());
            EXPECT_EQ(port, expected);
            if (!port)
                continue;
            EXPECT_EQ(index.IsUsedByOther(*port, alias.GetPortName()),
                      device->IsPortNameUsed(port.get(), alias.GetPortName()));
        }
    }

    std::shared_ptr<CDevice> device;
    CPortAliasTable table;
    std::vector<const CPortAlias*> aliases;
};

TEST_F(PortNameIndexTest, NameUseFollowsEveryRename) {
    struct Step {
        const char* pin;
        const char* name;
        bool renamed;
    };
    // Repeating Foo reports no change, while going from Foo to FOO does, so the comparison is
    // case-sensitive. A clash is not refused: port 13 takes the name 12, which is the pin name of
    // other ports.
    const Step steps[] = {
        {"A7", "Foo", true},  {"A7", "Foo", false}, {"12", "led", true},
        {"13", "TDO2", true}, {"A7", "FOO", true},  {"12", "TDO", true},
        {"13", "12", true},   {"13", "TDI", true},  {"A7", "OTHER", true},
    };
    PortNameIndex index(device->GetPorts(), aliases);
    ExpectSameAnswersAsTheDevice(index);
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.pin) + " -> " + step.name);
        const auto port = index.FindByPinName(step.pin);
        ASSERT_NE(port, nullptr);
        EXPECT_EQ(index.Rename(*port, step.name), step.renamed);
        EXPECT_EQ(port->GetPortName(), step.name);
        // Asking again after each step exposes an old name left in the index, or a new one not
        // entered, at the rename that caused it.
        ExpectSameAnswersAsTheDevice(index);
    }
}

}  // namespace
