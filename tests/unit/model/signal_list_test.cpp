/*
 * Checks that PortPinName joins the device's reference name, a dot and the port's shown name,
 * including the default reference and a port without a device.
 */
#include <gtest/gtest.h>

#include <string>

#include "model/signal_list.h"
#include "unit/model/model_fixtures.h"

namespace {

TEST(PortPinName, ReferenceDotShownName) {
    using namespace std::string_literals;
    struct Case {
        const char* name;
        int chainIndex;
        std::string reference;  // own reference name, "" for the default
        std::string shown;
        const char* expected;
    };
    // The s suffix keeps the characters after the NUL in the string; a plain literal would end
    // there and the last case would prove nothing.
    const Case cases[] = {
        {"OwnReference", 0, "U1", "TDO", "U1.TDO"},
        {"DefaultReference", 12, "", "TDO", "Dev12.TDO"},
        {"NegativeChainIndex", -1, "", "A", "Dev-1.A"},
        {"EmptyShownName", 3, "U3", "", "U3."},
        {"TextsEndAtNul", 0, "U\0x"s, "TD\0O"s, "U.TD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto device = std::make_shared<CDevice>("CHIP");
        device->SetChainIndex(c.chainIndex);
        // An empty reference leaves the default in force, Dev plus the chain index, so -1 gives
        // Dev-1.
        device->SetReferenceName(c.reference);
        const auto port = AddTestPort(device, "1", c.shown);
        EXPECT_EQ(PortPinName(*port), c.expected);
    }
}

TEST(PortPinName, PortWithoutDevice) {
    CPort port;
    port.SetPortName("TDO");
    EXPECT_EQ(PortPinName(port), ".TDO");
}

}  // namespace
