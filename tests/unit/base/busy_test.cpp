/*
 * Checks when a delayed busy sign shows and which sign a report reaches. The tests move time by
 * changing a local variable that CountingSign reads, then call the free report functions, which
 * find their sign through the CBusyScope in force.
 */
#include "base/busy.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A sign on a clock the test moves; it counts the times it was shown.
class CountingSign final : public CDelayedBusySign {
public:
    // The clock keeps a reference to now, so that variable must outlive the sign, and a change to
    // it counts from the next report on.
    explicit CountingSign(const std::chrono::steady_clock::time_point& now)
        : CDelayedBusySign([&now] { return now; }) {}
    int shown = 0;

private:
    void ShowBusy() override { ++shown; }
};

TEST(DelayedBusySign, ShowsOnlyOnceTheStepHasRunASecondThenAtEveryReport) {
    struct Case {
        const char* name;
        std::vector<std::chrono::milliseconds> reports;  // since the sign was made
        int shown;
    };
    // In the second case 400 ms is too early while 1000, 1001 and 3000 ms each show the sign: the
    // one-second bound is inclusive.
    const Case cases[] = {
        {"a short step", {100ms, 500ms, 999ms}, 0},
        {"from the second on", {400ms, 1000ms, 1001ms, 3000ms}, 3},
        {"a first report late", {2500ms}, 1},
        {"no report", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto start = std::chrono::steady_clock::now();
        auto now = start;
        CountingSign sign(now);
        const CBusyScope scope(sign);
        for (const auto at : c.reports) {
            now = start + at;
            ReportBusy();
        }
        EXPECT_EQ(sign.shown, c.shown);
        EXPECT_EQ(sign.WasShown(), c.shown > 0);
    }
}

TEST(BusyScope, TheInnermostScopeHearsTheReportsAndTheOuterOneAgainAfterIt) {
    auto now = std::chrono::steady_clock::now();
    CountingSign outer(now), inner(now);
    // Puts both signs past their delay, so the counts depend only on who listens.
    now += 5s;
    ReportBusy();  // nobody listens
    {
        const CBusyScope outerScope(outer);
        ReportBusy();
        {
            const CBusyScope innerScope(inner);
            ReportBusy();
            ReportBusyAt(1);  // not a 1024th item
            ReportBusyAt(2048);
        }
        ReportBusy();
    }
    ReportBusy();
    // Outer hears the reports just before and just after the inner scope; inner hears the plain
    // report and item 2048.
    EXPECT_EQ(outer.shown, 2);
    EXPECT_EQ(inner.shown, 2);
}

}  // namespace
