/*
 * Tests detection, connection checks, SAMPLE and EXTEST of the engine on the simulated demo board
 * behind the probe stack. The basic road is to detect the chain, build a project from the records
 * and connect, after which pins are read and driven through the ports of the project. Chain faults
 * are set only once the project is connected, so a failure comes from the fault and not from the
 * setup.
 */
#include "stack_fixture.h"

namespace {

class DemoBoardOnStack : public EngineOnStack {
protected:
    void SetUp() override { Start(DemoBoard(library)); }
};

TEST_F(DemoBoardOnStack, DetectionMeasuresReadsAndMatchesTheChain) {
    CIDeviceTable records;
    // Detection reports false because of one device without an IDCODE, yet it still fills a record
    // for all three, the third with IDCODE 0.
    EXPECT_FALSE(Detect(records)) << "the SRAM answers with a bypass bit";
    EXPECT_EQ(engine->GetMeasuredTotalIRLength(), 17);
    EXPECT_EQ(engine->GetMeasuredDeviceCount(), 3);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].m_deviceName, "KLM_CPLD24");
    EXPECT_EQ(records[0].m_idcodeRead, 0x10c24b4bu);
    EXPECT_EQ(records[1].m_deviceName, "KLM_BUF8");
    EXPECT_EQ(records[2].m_idcodeRead, 0u);
    ASSERT_EQ(messages.Texts().size(), 2u) << Messages();
    EXPECT_EQ(messages.Texts()[1],
              "There is the device that [Can't find BSDL] or [Can't derive IDCODE].");
}

TEST_F(DemoBoardOnStack, ConnectedProjectPassesTheChecksAndNoticesAChange) {
    ConnectDemoProject();
    EXPECT_TRUE(engine->IsChainUnchanged());
    SimDeviceFaults open;
    open.tdoStuck = 1;
    board->SetDeviceFaults("U2", open);
    EXPECT_FALSE(engine->IsChainUnchanged());
}

TEST_F(DemoBoardOnStack, SampleAndExtestReadAndDriveThePins) {
    ConnectDemoProject();
    const PortPtrList all = project.AllPorts();
    // D6 is held low from outside while D7 has no source, so the two neighbouring inputs must read
    // differently.
    board->SetNetSource("D6", SignalSource::Constant(0));
    ASSERT_TRUE(engine->ExecuteSAMPLE(all, true)) << Messages();
    EXPECT_EQ(project.Port(1, "A(6)")->GetInputValue(), kPinLow);
    EXPECT_EQ(project.Port(1, "A(7)")->GetInputValue(), kPinHigh) << "pulled up";
    EXPECT_EQ(project.Port(0, "IO(6)")->GetInputValue(), kPinLow);
    board->SetNetSource("D6", std::nullopt);

    Drive(project.Port(0, "IO(0)"), kPinHigh);
    Drive(project.Port(0, "IO(1)"), kPinLow);
    // Released rather than driven, so A(2) later shows the level of the pull-up.
    Drive(project.Port(0, "IO(2)"), kPinHighZ, 0);
    // Odd outputs go high and even ones low, so neighbouring lines differ and a mixed-up pin would
    // show.
    for (int i = 0; i < 8; ++i)
        Drive(project.Port(1, "Y(" + std::to_string(i) + ")"), i % 2 ? kPinHigh : kPinLow);
    ASSERT_TRUE(engine->ExecuteEXTEST(all, all)) << Messages();
    EXPECT_TRUE(engine->IsExtestActive());
    EXPECT_EQ(project.Port(1, "A(0)")->GetInputValue(), kPinHigh);
    EXPECT_EQ(project.Port(1, "A(1)")->GetInputValue(), kPinLow);
    EXPECT_EQ(project.Port(1, "A(2)")->GetInputValue(), kPinHigh) << "released: pulled up";
    EXPECT_EQ(project.Port(2, "ADDR(1)")->GetInputValue(), kPinHigh);
    EXPECT_EQ(project.Port(2, "ADDR(2)")->GetInputValue(), kPinLow);
    EXPECT_EQ(project.Port(2, "DQ(1)")->GetInputValue(), kPinHigh);
    EXPECT_EQ(project.Port(0, "IO(9)")->GetInputValue(), kPinHigh) << "DQ1 reaches the CPLD too";

    // Only IO(0) changes. The new level is checked in the value scanned back and at the simulated
    // pin itself.
    Drive(project.Port(0, "IO(0)"), kPinLow);
    ASSERT_TRUE(engine->ExecuteEXTEST(all, all)) << Messages();
    EXPECT_EQ(project.Port(1, "A(0)")->GetInputValue(), kPinLow);
    EXPECT_EQ(board->PinLevel("U2.A(0)"), 0);

    // Leaves one output of the buffer out while the others stay set. They have to be set together,
    // so the engine refuses the scan with a message naming the device.
    project.Port(1, "Y(3)")->SetChecked(false);
    EXPECT_FALSE(engine->ExecuteEXTEST(all, all));
    ASSERT_EQ(messages.Texts().size(), 1u);
    EXPECT_EQ(messages.Texts()[0].rfind("Error: Dev1\nPlease set at the same time", 0), 0u);
}

struct StackFault {
    const char* name;
    const char* device;
    SimDeviceFaults faults;
    const char* message;  // empty: the retry dialog, then no message
};

class ChainFaultsOnStack : public DemoBoardOnStack,
                           public testing::WithParamInterface<StackFault> {};

// Connects on the good chain first, then sets the fault and connects again, so the second attempt
// is the one that fails.
TEST_P(ChainFaultsOnStack, FailTheConnectionWithTheirMessage) {
    ConnectDemoProject();
    board->SetDeviceFaults(GetParam().device, GetParam().faults);
    EXPECT_FALSE(Connect());
    const std::string expected = GetParam().message;
    if (expected.empty()) {
        EXPECT_EQ(prompts.retryPresets.size(), 1u) << "the retry dialog";
        EXPECT_EQ(engine->GetLastProbeError(), chain_error::kNoIrMarker);
        EXPECT_TRUE(messages.Texts().empty()) << Messages();
    } else {
        ASSERT_EQ(messages.Texts().size(), 1u) << Messages();
        EXPECT_EQ(messages.Texts()[0], expected);
    }
}

// The arguments of Faults are, in order, the stuck TDO level, the captured IR value, the boundary
// length and the IDCODE; an empty one leaves that property healthy. U1, U2 and U3 appear as Device
// #0, #1 and #2. The swapped IDCODE 0x10c25b4b differs in one digit from the 0x10c24b4b that
// detection reads.
INSTANTIATE_TEST_SUITE_P(
    Demo, ChainFaultsOnStack,
    testing::Values(
        StackFault{"BrokenTDO", "U2", Faults(0, {}, {}, {}), ""},
        StackFault{"WrongIRCapture", "U3", Faults({}, 0x6, {}, {}),
                   "Error: Device #2\nCapture IR value is different."},
        StackFault{"WrongBoundaryLength", "U2", Faults({}, {}, 17, {}),
                   "Error: Device #1\nThe length of the boundary-scan register differs from the "
                   "length defined in the BSDL."},
        StackFault{"DeviceSwapped", "U1", Faults({}, {}, {}, 0x10c25b4b),
                   "Error: Device #0\nIDCODE, which was derived in the IDCODE command, that does "
                   "not match the IDCODE of BSDL."}),
    [](const testing::TestParamInfo<StackFault>& info) { return std::string(info.param.name); });

}  // namespace
