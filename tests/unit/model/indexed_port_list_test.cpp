/*
 * Runs short sequences of changes on an IndexedPortList and checks that its two views agree: the
 * ports in order, and the position reported for each port. A Case names ports by their number in a
 * pool of five created for that run, and gives the order expected at the end. The helpers Add,
 * Erase and Clear build the steps, so the table below reads like the calls it causes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "model/indexed_port_list.h"

namespace {

// One change of the list: add pool port `arg` (expecting position `result`), erase position
// `arg`, or clear.
struct Step {
    enum Kind { kAdd, kErase, kClear } kind;
    int arg = 0;
    int result = 0;
};

struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<int> order;  // pool ports in list order afterwards
};

// Must stay above the highest port number used in the cases, which is 4, because the pool is
// indexed without a check.
constexpr int kPoolSize = 5;

class IndexedPortListTest : public testing::TestWithParam<Case> {};

// After every sequence, the list holds the expected ports and each pool port's position is
// its place in that order (-1 for one not in the list).
TEST_P(IndexedPortListTest, PositionsFollowTheOrder) {
    std::vector<std::shared_ptr<CPort>> pool;
    for (int i = 0; i < kPoolSize; ++i) pool.push_back(std::make_shared<CPort>());
    IndexedPortList list;
    for (const Step& step : GetParam().steps) {
        switch (step.kind) {
            case Step::kAdd:
                // Checked at every step: adding a port that is already listed returns its existing
                // position.
                EXPECT_EQ(list.Add(pool[static_cast<std::size_t>(step.arg)]), step.result)
                    << "adding port " << step.arg;
                break;
            case Step::kErase:
                // Here `arg` is a position in the list, not a pool number.
                list.Erase(step.arg);
                break;
            case Step::kClear:
                list.Clear();
                break;
        }
    }
    PortPtrList expected;
    for (int i : GetParam().order) expected.push_back(pool[static_cast<std::size_t>(i)]);
    EXPECT_EQ(list.Ports(), expected);
    EXPECT_EQ(list.Size(), expected.size());
    for (int i = 0; i < kPoolSize; ++i) {
        SCOPED_TRACE(i);
        // Works out the expected position by a plain search in the order, independent of the
        // list's own index.
        const auto place = std::find(GetParam().order.begin(), GetParam().order.end(), i);
        const int position = place == GetParam().order.end()
                                 ? -1
                                 : static_cast<int>(place - GetParam().order.begin());
        EXPECT_EQ(list.IndexOf(pool[static_cast<std::size_t>(i)].get()), position);
    }
    EXPECT_EQ(list.IndexOf(nullptr), -1);
}

Step Add(int port, int position) {
    return {Step::kAdd, port, position};
}
Step Erase(int position) {
    return {Step::kErase, position, 0};
}
Step Clear() {
    return {Step::kClear, 0, 0};
}

// In EraseMiddle, removing position 1 from 0, 1, 2, 3 leaves 0, 2, 3: port 2 drops from position 2
// to 1, and port 1 must report -1.
INSTANTIATE_TEST_SUITE_P(
    Changes, IndexedPortListTest,
    testing::Values(
        Case{"Empty", {}, {}}, Case{"AddsInOrder", {Add(2, 0), Add(0, 1), Add(4, 2)}, {2, 0, 4}},
        Case{"AddingAgainKeepsThePlace", {Add(1, 0), Add(3, 1), Add(1, 0), Add(3, 1)}, {1, 3}},
        Case{"EraseFirstMovesTheRestDown", {Add(0, 0), Add(1, 1), Add(2, 2), Erase(0)}, {1, 2}},
        Case{"EraseMiddle", {Add(0, 0), Add(1, 1), Add(2, 2), Add(3, 3), Erase(1)}, {0, 2, 3}},
        Case{"EraseLast", {Add(0, 0), Add(1, 1), Erase(1)}, {0}},
        Case{"ErasedPortComesBackAtTheEnd", {Add(0, 0), Add(1, 1), Erase(0), Add(0, 1)}, {1, 0}},
        Case{"ClearForgetsEveryPort", {Add(0, 0), Add(1, 1), Clear(), Add(1, 0)}, {1}}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
