#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <thread>

#include "base/files.h"
#include "engine/probe/byte_order.h"
#include "engine/probe/communicator.h"
#include "ecp_file.h"
#include "fake_quordll.h"
#include "probe_record.h"
#include "virtual_watch_clock.h"
#include "support/temp_dir.h"

// Cancel-watch objects private to the test process: nothing held by anyone else.
class FreeCancelSync : public ICancelSync {
public:
    bool PassSemaphore(std::chrono::milliseconds) override { return true; }
    bool SemaphoreHeldElsewhere() override { return heldElsewhere.load(); }
    bool TryLockWindowMutex() override { return !windowMutexHeldElsewhere.load(); }
    void UnlockWindowMutex() override {}
    std::atomic<bool> heldElsewhere{false};
    std::atomic<bool> windowMutexHeldElsewhere{false};
};

// A probe link over the scripted library, with the probe's files in a folder of their own
// and a probe that answers like a fresh one (no program running, nothing loaded).
class ProbeLinkTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Lends the command buffer to the link (through an enumeration) and forgets the calls.
    void LendBuffer() {
        link->EnumerateProbes(LocalProbeList());
        fake.ClearCalls();
    }
    // Lists the record and resolves its files; returns the open parameters.
    CQUOR2Open Parameters(const KVDL2FORMAT& record);

    // The fresh probe's state, read by the responders.
    int programState = 0;
    int readyAfter = 0;     // QuorId-ready queries answered "not ready" first
    int readyQueries = 0;
    std::vector<std::string> otherPrograms;  // programs of other QuorIds in use
    std::string runningVersion = "2.50";
    std::string spdName;                      // SPD file the probe holds
    std::map<int, std::string> serials;       // by connection number
    int walkIndex = 0;                        // QuorId the walk asked about last

    TempDir dir;
    FakeQuordll fake;
    FreeCancelSync sync;
    VirtualWatchClock watchClock;
    std::unique_ptr<CQUORCommunicator> link;
    std::vector<long long> pauses;
};
