#include <string>
#include <vector>

#include "bus_board.h"

namespace {

Setting AllPins(const std::vector<int>& values) {
    Setting setting;
    for (int pin = 0; pin < 8; ++pin) setting[pin] = values[static_cast<std::size_t>(pin)];
    return setting;
}
const Setting kMixed = AllPins({0, 1, 0, 1, 1, 0, 1, 0});
const Setting kHigh = AllPins({1, 1, 1, 1, 1, 1, 1, 1});
const Setting kAllZ = AllPins({kZ, kZ, kZ, kZ, kZ, kZ, kZ, kZ});

struct BusCase {
    const char* name;
    Road road;
    std::vector<Step> steps;
    // The bus nets after the last EXTEST, ADDR0 first: the level a driver holds, '-' for a
    // net nobody drives. A released DQ net reads 1: the CPLD's disabled pins pull it up.
    // Empty: the last EXTEST is refused and the nets stay as they were.
    std::string nets;
};

// The demo project in the program with its probe served and connected.
class BusDrive : public BusBoard, public testing::WithParamInterface<BusCase> {
protected:
    void SetUp() override {
        BusBoard::SetUp();
        StartOnDemoProject();
    }
};

TEST_P(BusDrive, ExtestDrivesWhatWasLastSetOrRefusesAControlCellSetBothWays) {
    const BusCase& c = GetParam();
    const std::string list = BusPinList();
    const std::string opened =
        RunScript((c.road == Road::Script ? "vn_setextestlist(" + list + ")\n"
                                          : "vn_pv_open('bus')\nvn_pv_add(" + list + ")\n") +
                  "print('listed')\n");
    ASSERT_NE(opened.find("listed"), std::string::npos) << opened;

    std::string before;
    bool refused = false;
    for (const Step& step : c.steps) {
        if (step.kind == Step::Extest)
            before = Nets();
        refused = Run(c.road, step);
        ASSERT_FALSE(HasFatalFailure());
    }
    const bool shownSharedCellMessage = ShownSharedCellMessage();
    if (c.nets.empty()) {
        EXPECT_TRUE(refused);
        EXPECT_TRUE(shownSharedCellMessage) << "the control-cell message";
        EXPECT_EQ(Nets(), before) << "nothing shifted";
    } else {
        EXPECT_FALSE(refused);
        EXPECT_FALSE(shownSharedCellMessage);
        EXPECT_EQ(Nets(), c.nets);
    }
}

const BusCase kBusCases[] = {
    // The module's functions.
    {"OnePinLevelWithSampleBetween",
     Road::Script,
     {Set({{5, 0}}), kExtest, kSample, Set({{5, 0}}), kExtest},
     "00000000"},
    {"OnePinLevelAfterSample", Road::Script, {kSample, Set({{0, 0}}), kExtest}, "00000000"},
    {"OnePinLevelOnADrivenBusAfterSample",
     Road::Script,
     {Set(kHigh), kExtest, kSample, Set({{0, 0}}), kExtest},
     "01111111"},
    {"OnePinZ", Road::Script, {Set({{1, kZ}}), kExtest}, "----1111"},
    {"OnePinZThenAnotherLevel", Road::Script, {Set({{1, kZ}}), Set({{0, 0}}), kExtest}, ""},
    {"AllPinsLevelsWithSampleBetween",
     Road::Script,
     {Set(kMixed), kExtest, kSample, kExtest},
     "01011010"},
    {"AllPinsZAfterSample",
     Road::Script,
     {Set(kMixed), kExtest, kSample, Set(kAllZ), kExtest},
     "----1111"},
    {"OnePinZOnADrivenBus", Road::Script, {Set(kMixed), kExtest, Set({{3, kZ}}), kExtest}, ""},
    {"OnePinLevelOnAReleasedBusAfterSample",
     Road::Script,
     {Set(kAllZ), kExtest, kSample, Set({{0, 1}}), kExtest},
     ""},
    // Their pin status list variants.
    {"ListTwoPinsAfterSample",
     Road::ListFunctions,
     {kSample, Set({{0, 0}, {1, 1}}), kExtest},
     "01000000"},
    {"ListTwoPinsOnADrivenBusAfterSample",
     Road::ListFunctions,
     {Set(kHigh), kExtest, kSample, Set({{0, 0}, {1, 1}}), kExtest},
     "01111111"},
    {"ListAllPinsWithSampleBetween",
     Road::ListFunctions,
     {Set(kMixed), kExtest, kSample, kExtest},
     "01011010"},
    {"ListOnePinZThenAnotherLevel",
     Road::ListFunctions,
     {Set({{1, kZ}}), Set({{0, 0}}), kExtest},
     ""},
    // The window: a pin leaving or taking Z takes its partners along (they go to 0 or Z).
    {"WindowOnePinAfterSample", Road::Window, {kSample, Set({{0, 1}}), kExtest}, "10000000"},
    {"WindowOnePinWithSampleBetween",
     Road::Window,
     {Set({{0, 1}}), kExtest, kSample, kExtest},
     "10000000"},
    {"WindowAllPinsWithSampleBetween",
     Road::Window,
     {Set(kMixed), kExtest, kSample, kExtest},
     "01011010"},
    {"WindowOnePinZAfterSample",
     Road::Window,
     {Set(kMixed), kExtest, kSample, Set({{3, kZ}}), kExtest},
     "----1111"},
    {"WindowOnePinZThenAnotherLevel",
     Road::Window,
     {Set({{1, kZ}}), Set({{0, 0}}), kExtest},
     "00000000"},
};

INSTANTIATE_TEST_SUITE_P(Cases, BusDrive, testing::ValuesIn(kBusCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
