/*
 * Sends JSON requests to a board loaded from a test file and checks both the replies and the
 * levels the board then shows. One test follows a net through pulls, driven pins and faults, where
 * each step builds on the one before; the other checks the error texts.
 */
#include <gtest/gtest.h>

#include "sim/board/board_control.h"
#include "sim/board/board_file.h"
#include "support/paths.h"

namespace {

using nlohmann::json;

class BoardControl : public testing::Test {
protected:
    json Send(const char* request) { return BoardControlRequest(*board, json::parse(request)); }

    // The framework makes a new fixture for each test, so changes to the board do not carry over.
    std::unique_ptr<CSimBoard> board = LoadBoard(TestDataDir() / "sim/board/two-devices.json");
};

TEST_F(BoardControl, ChangesPinsSourcesAndFaultsWhileRunning) {
    EXPECT_EQ(Send(R"({"action": "net", "net": "BUS"})"),
              json::parse(R"({"ok": true, "level": 0, "driven": false, "contention": false})"));
    EXPECT_EQ(Send(R"({"action": "pull", "net": "BUS", "pull": "up"})")["ok"], true);
    EXPECT_EQ(Send(R"({"action": "pin", "pin": "U2.D"})")["level"], 1);
    EXPECT_EQ(Send(R"({"action": "pin", "pin": "U2.D", "level": 0})")["ok"], true);
    // The 0 set at U2.D beats the pull-up and is seen at U1.Y through the net.
    EXPECT_EQ(board->PinLevel("U1.Y"), 0);
    EXPECT_EQ(Send(R"({"action": "source", "source": {"net": "BUS", "kind": "none"}})")["ok"],
              true);
    // With the source gone the pull-up decides the level again.
    EXPECT_EQ(board->PinLevel("U1.Y"), 1);

    EXPECT_EQ(
        Send(R"({"action": "fault", "fault": {"kind": "stuck", "net": "BUS", "level": 0}})")["ok"],
        true);
    EXPECT_EQ(Send(R"({"action": "fault", "fault": {"kind": "open", "pin": "U2.E"}})")["ok"], true);
    EXPECT_EQ(board->PinLevel("U2.D"), 0);
    EXPECT_EQ(board->PinLevel("U2.E"), 0);
    EXPECT_EQ(Send(R"({"action": "clearFaults"})")["ok"], true);
    // Clearing the faults keeps the pull, so both pins go back to 1.
    EXPECT_EQ(board->PinLevel("U2.D"), 1);
    EXPECT_EQ(board->PinLevel("U2.E"), 1);
    // The board file itself gives U2 a stuck TDO; clearing removes that fault too, not just those
    // added by request.
    EXPECT_FALSE(board->DeviceFaults("U2").tdoStuck);
}

TEST_F(BoardControl, AnswersBadRequestsWithWhatIsWrong) {
    const std::pair<const char*, const char*> cases[] = {
        {R"([])", "a board request must be an object"},
        {R"({"action": "melt"})",
         "unknown board action \"melt\" (fault, clearFaults, source, pin, net, pull)"},
        {R"({"action": "net"})", "\"net\" must be a text"},
        {R"({"action": "net", "net": "NOPE"})", "no net NOPE on the board"},
        {R"({"action": "pin", "pin": "U2.D", "level": 3})", "\"level\" must be 0 or 1"},
        {R"({"action": "fault", "fault": {"kind": "open", "pin": "U9.A"}})",
         "fault: no pin U9.A on the board"},
        {R"({"action": "source", "source": {"pin": "U2.D", "kind": "clock"}})",
         "source: \"period_ms\" is missing"},
    };
    for (const auto& [request, error] : cases) {
        SCOPED_TRACE(request);
        const json reply = Send(request);
        // A bad request is answered with ok false and a text; no exception reaches the caller.
        EXPECT_EQ(reply["ok"], false);
        EXPECT_EQ(reply["error"], error);
    }
}

}  // namespace
