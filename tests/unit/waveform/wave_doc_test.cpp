/*
 * Drives a live waveform document with a fake engine, a manual clock and a timer fired by hand, so
 * the outcome of every tick is fixed. While sampling runs, a tick requests a SAMPLE, stores the
 * port states as one record and sends the view a hint number. Calls that would discard held
 * samples ask first; a test queues its answer before such a call, and one that queues nothing
 * relies on the call going through. Hints are cleared after the setup, because setup steps can
 * send hints too.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/string_table.h"
#include "unit/waveform/wave_doc_fixture.h"
#include "waveform/wave_string_ids.h"

namespace {

// Copies one stored sample into a vector, so that EXPECT_EQ can compare it with a literal list of
// pin bytes.
std::vector<CPinStatus> SampleBytes(const CWaveBaseDoc& doc, std::uint32_t i) {
    const auto sample = doc.GetSamples().GetResult(i);
    return {sample.begin(), sample.end()};
}

// Which tick stops sampling for a SAMPLE of a given duration at an interval: the count of
// consecutive overruns before a tick must exceed 30000 / threshold.
TEST_F(WaveDocTest, OverrunRuleStopsAtTheTickThePartGives) {
    struct Case {
        const char* name;
        std::int64_t sampleMs;
        std::uint32_t intervalMs;
        int stopTick;  // 0: runs on
    };
    // For 120 ms the limit is 30000 / 170 = 176, so 177 overruns must come before the stopping
    // tick, the 178th. For 1040 ms it is 30000 / 1090 = 27, hence 28 overruns and a stop at tick
    // 29.
    const Case cases[] = {
        {"60 ms at 100 ms: threshold 65, no overrun", 60, 100, 0},
        {"120 ms at 100 ms: threshold 170, the 178th overrun stops", 120, 100, 178},
        {"5 ms at 10 ms: threshold 10 is still in time", 5, 10, 0},
        {"6 ms at 10 ms: threshold 11, stop after 30000 / 11 + 2", 6, 10, 2729},
        {"1040 ms is measured in full: threshold 1090 at 50 ms", 1040, 50, 29},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new document for each case starts with no overruns and no samples, so the start below
        // has nothing to ask about.
        doc = std::make_unique<CWaveDoc>(project, host, timer, clock.Function());
        doc->SetPattern(pattern);
        doc->AddPorts({a0, d0});
        doc->SetInterval(c.intervalMs);
        ASSERT_EQ(doc->GetInterval(), c.intervalMs);
        engine.durationMs = c.sampleMs;
        messages.Clear();
        doc->OnStartSampling();
        int stoppedAt = 0;
        // The bound lies above the longest expected run of 2729 ticks, so a case that should run
        // on is observed for all 3000.
        for (int tick = 1; tick <= 3000 && stoppedAt == 0; ++tick) {
            timer.Fire();
            if (!doc->IsSampling())
                stoppedAt = tick;
        }
        EXPECT_EQ(stoppedAt, c.stopTick);
        if (c.stopTick) {
            EXPECT_EQ(messages.Texts(), std::vector<std::string>{LoadString(kIdsSamplingOverrun)});
            EXPECT_TRUE(messages.Records()[0].kind == MessageKind::Plain) << "no icon";
            EXPECT_FALSE(timer.running);
            EXPECT_EQ(doc->GetSamples().GetCount(), static_cast<std::uint32_t>(c.stopTick))
                << "the stopping sample is kept";
        } else {
            EXPECT_EQ(doc->GetOverrunCount(), 0u);
            doc->OnStopSampling();
        }
    }
}

TEST_F(WaveDocTest, ASampleInTimeEndsTheOverrunStreak) {
    doc->AddPorts({a0});
    doc->SetInterval(100);
    doc->OnStartSampling();
    engine.durationMs = 120;
    // 150 overruns stay below the 177 that a 120 ms SAMPLE needs before a tick can stop.
    for (int i = 0; i < 150; ++i) timer.Fire();
    EXPECT_EQ(doc->GetOverrunCount(), 150u);
    engine.durationMs = 10;
    timer.Fire();
    EXPECT_EQ(doc->GetOverrunCount(), 0u);
    engine.durationMs = 120;
    // Had the earlier 150 still counted, sampling would have stopped after 28 more ticks. A full
    // 177 passing shows that the count restarted from zero.
    for (int i = 0; i < 177; ++i) timer.Fire();
    EXPECT_TRUE(doc->IsSampling());
    timer.Fire();
    EXPECT_FALSE(doc->IsSampling());
}

TEST_F(WaveDocTest, EachTickAppendsOneSampleOfThePatternsPortsAndHint7) {
    // The repeated a0 adds no second byte to the sample: two distinct ports give two bytes.
    doc->AddPorts({a0, in0, a0});
    view.hints.clear();
    Sample(3);
    ASSERT_EQ(doc->GetSamples().GetCount(), 3u);
    EXPECT_EQ(doc->GetSamples().GetPortsPerSample(), 2u);
    // The high digit is the level and the low digit the direction. Scan 1 is odd, so both ports
    // read high; a0 drives (0x11) while in0 is an input (0x10). Scan 2 reads low and leaves the
    // directions unchanged.
    EXPECT_EQ(SampleBytes(*doc, 0), (std::vector<CPinStatus>{0x11, 0x10}));
    EXPECT_EQ(SampleBytes(*doc, 1), (std::vector<CPinStatus>{0x01, 0x00}));
    EXPECT_EQ(view.hints, (std::vector<int>{7, 7, 7}));
    // The update carries the zero-based index of the new sample, 2 for the third.
    EXPECT_EQ(view.updates.back().first, 2);
    EXPECT_TRUE(doc->IsModified());
}

TEST_F(WaveDocTest, TicksAfterTheStopOrDuringASampleDoNothing) {
    doc->AddPorts({a0});
    Sample(2);
    doc->OnStopSampling();
    timer.Fire();  // was already under way
    EXPECT_EQ(engine.scans, 2);
    EXPECT_EQ(doc->GetSamples().GetCount(), 2u);

    // The probe link pumps events while it waits: a tick may arrive inside a SAMPLE.
    engine.duringSample = [this] { timer.Fire(); };
    // Two samples are still held, so this start discards them, and the count below begins again
    // from zero.
    doc->OnStartSampling();
    timer.Fire();
    // Two earlier scans plus one: the tick fired inside the SAMPLE must not start another. The
    // fake fires on every scan, so without that guard the calls would nest without end.
    EXPECT_EQ(engine.scans, 3);
    EXPECT_EQ(doc->GetSamples().GetCount(), 1u);
}

TEST_F(WaveDocTest, FailedSampleStopsAndKeepsTheSamples) {
    doc->AddPorts({a0});
    Sample(4);
    engine.fail = true;
    messages.Clear();
    timer.Fire();
    EXPECT_FALSE(doc->IsSampling());
    EXPECT_FALSE(timer.running);
    // The failed scan adds nothing, and the four samples before it can still be saved.
    EXPECT_EQ(doc->GetSamples().GetCount(), 4u);
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{LoadString(kIdsSamplingError)});
    EXPECT_TRUE(doc->CanSaveWaveform());
}

TEST_F(WaveDocTest, StartWithSamplesHeldAsksFirst) {
    doc->AddPorts({a0});
    Sample(2);
    doc->OnStopSampling();
    view.hints.clear();
    messages.QueueAnswer(MessageAnswer::No);
    doc->OnStartSampling();
    EXPECT_FALSE(doc->IsSampling());
    EXPECT_EQ(doc->GetSamples().GetCount(), 2u);
    EXPECT_EQ(messages.Texts().back(), LoadString(kIdsWaveformCleared));

    messages.QueueAnswer(MessageAnswer::Yes);
    doc->OnStartSampling();
    EXPECT_TRUE(doc->IsSampling());
    EXPECT_EQ(doc->GetSamples().GetCount(), 0u);
    // The list was cleared before the refused start, so the single 9 also shows that refusing
    // sends the view nothing.
    EXPECT_EQ(view.hints, std::vector<int>{9});
    EXPECT_EQ(timer.interval, 100u);
}

TEST_F(WaveDocTest, IntervalBoxStartsAt100msWhenOfferedAndStartTakesItsChoice) {
    struct Case {
        const char* name;
        int first;
        int entry;
        std::uint32_t interval;
    };
    // The entry counts from the first offered interval, not from the start of the table: with
    // first index 5, entry 4 is table index 9, which is 100 ms.
    const Case cases[] = {
        {"all offered", 0, 9, 100},
        {"from 60 ms", 5, 4, 100},
        {"from 100 ms", 9, 0, 100},
        {"only above 100 ms: the first item", 10, 0, 200},
    };
    doc->AddPorts({a0});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        doc->SetFirstIntervalIndex(c.first);
        EXPECT_EQ(doc->GetSelectedIntervalEntry(), c.entry);
        EXPECT_EQ(doc->GetInterval(), c.interval);
        // No tick is fired in this loop, so no samples build up and neither a restart nor a new
        // first index has anything to discard.
        doc->OnStartSampling();
        EXPECT_EQ(timer.interval, c.interval);
        EXPECT_EQ(doc->GetSamplingInterval(), c.interval);
        doc->OnStopSampling();
    }
}

TEST_F(WaveDocTest, ChangingTheIntervalWithSamplesAsksAndNoKeepsEverything) {
    doc->AddPorts({a0});
    Sample(3);
    doc->OnStopSampling();
    view.hints.clear();

    messages.QueueAnswer(MessageAnswer::No);
    doc->OnSpecifyInterval(10);  // 200 ms
    EXPECT_EQ(doc->GetSamplingInterval(), 100u);
    EXPECT_EQ(doc->GetSelectedIntervalEntry(), 9) << "the box goes back";
    messages.QueueAnswer(MessageAnswer::No);
    // 150 would round up to 200, but after a No the call returns the interval still in force.
    EXPECT_EQ(doc->SetInterval(150), 100u);
    EXPECT_EQ(doc->GetSamples().GetCount(), 3u);
    EXPECT_TRUE(doc->IsModified()) << "the kept samples are still unsaved";
    EXPECT_TRUE(view.hints.empty());

    // No answer is queued this time and the change goes through: the samples are dropped, and with
    // them the unsaved state.
    EXPECT_EQ(doc->SetInterval(150), 200u);
    EXPECT_EQ(doc->GetSamples().GetCount(), 0u);
    EXPECT_FALSE(doc->IsModified());
    EXPECT_EQ(view.hints, std::vector<int>{8});
}

TEST_F(WaveDocTest, RowEditsAskBeforeClearingAndMarkTheProject) {
    doc->AddPorts({a0, a1});
    EXPECT_TRUE(project->IsModified());
    Sample(2);
    doc->OnStopSampling();
    project->ClearModified();
    view.hints.clear();

    // Moving keeps the samples: they are kept per port.
    doc->MoveSignalDown(0);
    // Row 0 has nothing above it, so this call does nothing; only the move down sends a hint.
    doc->MoveSignalUp(0);
    EXPECT_EQ(view.hints, std::vector<int>{5});
    EXPECT_EQ(doc->GetSamples().GetCount(), 2u);
    EXPECT_TRUE(project->IsModified());

    project->ClearModified();
    messages.QueueAnswer(MessageAnswer::No);
    EXPECT_FALSE(doc->AddPorts({d0}));
    messages.QueueAnswer(MessageAnswer::No);
    doc->DeleteSignal(0);
    EXPECT_EQ(pattern->GetSignals().size(), 2u);
    EXPECT_FALSE(project->IsModified());

    // Both members are already sampled, so the new row needs no further data and the samples can
    // stay.
    EXPECT_TRUE(doc->AddGroup("BUS", {a0, a1}, kGroupBinary));
    EXPECT_TRUE(project->IsModified()) << "a new group row changes the pattern";
    EXPECT_EQ(doc->GetSamples().GetCount(), 2u);

    doc->DeleteSignal(0);
    EXPECT_EQ(doc->GetSamples().GetCount(), 0u);
    // The hints come from the move, the new group and the deletion in turn. The two refused edits
    // left no trace.
    EXPECT_EQ(view.hints, (std::vector<int>{5, 1, 2}));
}

// One question covers the whole drop, ports and groups together, so a No cannot leave half of it
// applied.
TEST_F(WaveDocTest, DropRefusedAtTheQuestionAddsNoGroupEither) {
    doc->AddPorts({a0});
    Sample(1);
    doc->OnStopSampling();
    auto group = project->CreateGroup("G", {a0, a1}, kGroupHex);
    ASSERT_TRUE(group);
    messages.QueueAnswer(MessageAnswer::No);
    EXPECT_FALSE(doc->DropSignals({a0, a1}, {group}));
    EXPECT_EQ(pattern->GetSignals().size(), 1u);

    EXPECT_TRUE(doc->DropSignals({a0, a1}, {group}));
    // One row was there already; the drop adds a0 again, a1 and then the group, which makes four
    // with the group last.
    ASSERT_EQ(pattern->GetSignals().size(), 4u);
    EXPECT_TRUE(pattern->GetSignals()[3]->IsGroup());
    EXPECT_EQ(pattern->GetSignals()[3]->GetName(), "G");
}

TEST_F(WaveDocTest, AddThroughThePickerAddsPortsThenGroups) {
    auto group = project->CreateGroup("G", {a1, d0}, kGroupBinary);
    host.pickedPorts = {a1, d0};
    host.pickedGroups = {group};
    view.hints.clear();
    doc->OnAddSignals();
    EXPECT_EQ(RowNames(pattern->GetSignals()), (std::vector<std::string>{"U1.A1", "U2.D0", "G"}));
    EXPECT_EQ(view.hints, (std::vector<int>{3, 1}));
    // The cast relies on the name check above: the third row is the group.
    EXPECT_EQ(static_cast<const CGroup&>(*pattern->GetSignals()[2]).GetFormat(), kGroupBinary);
    EXPECT_GT(host.labelRefreshes, 0);
}

TEST_F(WaveDocTest, DeletingADeviceClearsItsRowsAndTheSamples) {
    doc->AddPorts({a0, d0});
    Sample(2);
    doc->OnStopSampling();
    view.hints.clear();
    project->RemoveDevice(u2);
    EXPECT_EQ(RowNames(pattern->GetSignals()), std::vector<std::string>{"U1.A0"});
    EXPECT_EQ(doc->GetSamples().GetCount(), 0u);
    // A sample shrinks from two ports to one along with the rows, so the old two-byte records
    // would no longer fit.
    EXPECT_EQ(doc->GetSamples().GetPortsPerSample(), 1u);
    EXPECT_FALSE(view.hints.empty());
    EXPECT_EQ(view.hints.back(), 0);
}

TEST_F(WaveDocTest, TitleFollowsThePatternsName) {
    EXPECT_EQ(doc->GetTitle(), "Waveform Display - " + pattern->GetName());
    // The pattern is renamed directly, without telling the document, so the title must be taken
    // from the pattern's current name.
    pattern->SetName("clocks");
    EXPECT_EQ(doc->GetTitle(), "Waveform Display - clocks");
}

}  // namespace
