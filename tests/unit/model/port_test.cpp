/*
 * Checks what a CPort reports about itself: the texts for its type, direction, values and control
 * cell, its names, and the data of its device. The value texts depend on the type and direction,
 * so a table of cases drives the setters and compares the results. The port doesn't keep its
 * device alive; it asks for device data on each call and gives empty values once the device is
 * gone.
 */
#include <gtest/gtest.h>

#include "base/string_table.h"
#include "model/device.h"
#include "model/port.h"

namespace {

TEST(Port, NewPortTexts) {
    CPort port;
    // A new port is an input, so its direction and output show a dash while its input already
    // reads 0.
    EXPECT_EQ(port.GetTypeText(), "I");
    EXPECT_EQ(port.GetDirectionText(), "-");
    EXPECT_EQ(port.GetInputValueText(), "0");
    EXPECT_EQ(port.GetOutputValueText(), "-");
    EXPECT_EQ(port.GetControlCellText(), "-");
    EXPECT_EQ(port.GetExpectedValue(), kPinNoValue);
    EXPECT_FALSE(port.IsRenamed());
    EXPECT_FALSE(port.HasControlCell());
}

struct TextCase {
    const char* name;
    int type;
    int direction;
    PINVALUE input;
    PINVALUE output;
    const char* typeText;
    const char* directionText;
    const char* inputText;
    const char* outputText;
};

class PortTextTest : public testing::TestWithParam<TextCase> {};

TEST_P(PortTextTest, ShowsTypeDirectionAndValues) {
    // The direction texts Input and Output are compared in English.
    SetLanguage(Language::English);
    const TextCase& c = GetParam();
    CPort port;
    port.SetType(c.type);
    port.SetDirection(c.direction);
    port.SetInputValue(c.input);
    port.SetOutputValue(c.output);
    EXPECT_EQ(port.GetTypeText(), c.typeText);
    EXPECT_EQ(port.GetDirectionText(), c.directionText);
    EXPECT_EQ(port.GetInputValueText(), c.inputText);
    EXPECT_EQ(port.GetOutputValueText(), c.outputText);
}

// A dash means that the type has no such side: an input shows no output value, and an output shows
// neither input nor direction. A bidirectional port with direction 0 shows Z as its output even
// though High is stored. Type 9 is shown as I/O. The last argument names the tests, and GoogleTest
// requires those names to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, PortTextTest,
    testing::Values(
        TextCase{"InputHighZ", kPortIn, 0, kPinHighZ, kPinHigh, "I", "-", "Z", "-"},
        TextCase{"OutputHigh", kPortOut, 0, kPinHigh, kPinHigh, "O", "-", "-", "1"},
        TextCase{"Out3HighZ", kPortOut3, 1, kPinLow, kPinHighZ, "O3", "-", "-", "Z"},
        TextCase{"BidirInputIgnoresOutput", kPortInOut, 0, kPinHigh, kPinHigh, "I/O", "Input",
                 "1", "Z"},
        TextCase{"BidirOutputHigh", kPortInOut, 1, kPinLow, kPinHigh, "I/O", "Output", "0",
                 "1"},
        TextCase{"Bidir3OutputZ", kPortInOut3, 1, kPinLow, kPinHighZ, "I/O3", "Output", "0",
                 "Z"},
        TextCase{"UnknownTypeIsBidir", 9, 1, kPinLow, kPinLow, "I/O", "-", "0", "0"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Port, InputOnlyPortIsNeverChecked) {
    CPort port;
    port.SetChecked(true);
    EXPECT_FALSE(port.IsChecked());
    port.SetType(kPortOut);
    // The port is checked again after the type change, so the test doesn't depend on whether the
    // call made as an input was remembered.
    port.SetChecked(true);
    EXPECT_TRUE(port.IsChecked());
}

TEST(Port, RenameAndRestoreReportChanges) {
    CPort port;
    port.SetOriginalName("TDO");
    port.SetPortName("TDO");
    EXPECT_FALSE(port.RestoreName());
    EXPECT_FALSE(port.Rename("TDO"));
    // A change of case alone counts as a rename.
    EXPECT_TRUE(port.Rename("tdo"));
    EXPECT_TRUE(port.IsRenamed());
    EXPECT_TRUE(port.RestoreName());
    EXPECT_EQ(port.GetPortName(), "TDO");
}

TEST(Port, NamesThroughItsDevice) {
    auto device = std::make_shared<CDevice>("CHIPA");
    device->SetChainIndex(2);
    CPort port;
    port.SetDevice(device);
    port.SetPinName("12");
    port.SetPortName("TDO");
    port.SetType(kPortOut3);
    port.SetControlCell(17);
    EXPECT_EQ(port.GetDeviceName(), "CHIPA");
    EXPECT_EQ(port.GetDeviceIndex(), 2);
    EXPECT_EQ(port.GetDeviceReferenceName(), "Dev2");
    EXPECT_EQ(port.GetFullName(), "Dev2.TDO");
    // With priority 1 the full name uses the pin name in place of the port name; the description
    // below still shows both.
    port.SetNamePriority(1);
    EXPECT_EQ(port.GetFullName(), "Dev2.12");
    // The new reference name replaces the default Dev2, which was formed from the chain index.
    device->SetReferenceName("U1");
    EXPECT_EQ(port.GetFullName(), "U1.12");
    EXPECT_EQ(port.GetDescription(), "TDO 12 O3");
    EXPECT_EQ(port.GetControlCellText(), "17");
    EXPECT_TRUE(port.IsOwnedBy(device.get()));
    EXPECT_FALSE(port.IsOwnedBy(nullptr));
}

TEST(Port, DeviceGoneGivesEmptyDeviceData) {
    CPort port;
    {
        // This shared pointer is the only owner, so the device is destroyed at the end of the
        // block. A port that held a strong reference would keep it alive and fail the checks
        // below.
        auto device = std::make_shared<CDevice>("CHIPA");
        port.SetDevice(device);
    }
    EXPECT_EQ(port.LockDevice(), nullptr);
    EXPECT_EQ(port.GetDeviceName(), "");
    EXPECT_EQ(port.GetDeviceIndex(), -1);
    EXPECT_EQ(port.GetDeviceReferenceName(), "");
}

}  // namespace
