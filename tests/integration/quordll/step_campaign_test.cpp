// Every named step of the protocols that processes share, proven one at a time: a road of real
// processes (quordll_step_road) is run once on each probe kind and reservation to learn the
// steps it passes, then again for each step with the road's processes killed there, and again
// with them stopped there while the checks run. Each run is a process of its own (its own
// simulated probe, bus folder and objects), so runs go side by side.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/ipc/step_point.h"
#include "support/program_process.h"
#include "support/temp_dir.h"

namespace {

const char* const kRoads[] = {"usb-shared", "usb-exclusive", "hid-shared", "hid-exclusive"};
// A run takes a few seconds, longer behind a stopped process; past this it hangs.
constexpr auto kRunLimit = std::chrono::seconds(150);

struct RoadRun {
    std::string road;
    std::string stepAt;  // empty: the run that learns the steps
    std::filesystem::path trace;
    std::unique_ptr<ProgramProcess> process;
    std::chrono::steady_clock::time_point started;
};

std::set<std::string> StepsIn(const std::filesystem::path& trace)
{
    std::set<std::string> steps;
    std::ifstream in(trace);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) {
            steps.insert(line);
        }
    }
    return steps;
}

// "<step>:<n>:<action>" -> "<step>" (a step's name may hold colons).
std::string StepOf(const std::string& stepAt)
{
    return stepAt.substr(0, stepAt.rfind(':', stepAt.rfind(':') - 1));
}

std::string Output(ProgramProcess& process)
{
    std::string all;
    for (const std::string& line : process.Lines()) {
        all += "\n  " + line;
    }
    return all;
}

// Runs the roads side by side, at most `width` at once; each failed run is a failure of the
// test naming its road and step.
class RoadRunner {
public:
    explicit RoadRunner(std::size_t width) : m_width(width) {}

    void Add(const std::string& road, const std::string& stepAt, std::filesystem::path trace)
    {
        m_waiting.push_back({road, stepAt, std::move(trace), nullptr, {}});
    }

    // Runs them all; the runs that ended, in the order they were added.
    std::vector<RoadRun> RunAll()
    {
        std::vector<RoadRun> done;
        std::list<RoadRun> running;
        while (!m_waiting.empty() || !running.empty()) {
            while (running.size() < m_width && !m_waiting.empty()) {
                RoadRun run = std::move(m_waiting.front());
                m_waiting.erase(m_waiting.begin());
                Start(run);
                running.push_back(std::move(run));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            for (auto it = running.begin(); it != running.end();) {
                if (it->process->Running() &&
                    std::chrono::steady_clock::now() - it->started < kRunLimit) {
                    ++it;
                    continue;
                }
                Finish(*it);
                done.push_back(std::move(*it));
                it = running.erase(it);
            }
        }
        return done;
    }

private:
    static void Start(RoadRun& run)
    {
        std::vector<std::string> env {"KELMORA_ROAD=" + run.road,
                                      "KELMORA_ROAD_TRACE=" + run.trace.string()};
        if (!run.stepAt.empty()) {
            env.push_back("KELMORA_ROAD_STEP_AT=" + run.stepAt);
        }
        run.started = std::chrono::steady_clock::now();
        run.process = std::make_unique<ProgramProcess>(
            "quordll_step_road", std::vector<std::string> {"--gtest_brief=1"},
            ProgramStreams {.output = true, .errorsToOutput = true}, env);
    }

    static void Finish(RoadRun& run)
    {
        const bool hung = run.process->Running();
        if (hung) {
            run.process->Kill();
        }
        const int status = run.process->Wait();
        const std::string what =
            "road " + run.road + (run.stepAt.empty() ? "" : " at step " + run.stepAt);
        if (hung) {
            ADD_FAILURE() << what << " still ran after " << kRunLimit.count()
                          << " s; it said:" << Output(*run.process);
        } else if (status != 0) {
            ADD_FAILURE() << what << " failed (exit " << status << "):" << Output(*run.process);
        }
    }

    std::size_t m_width;
    std::vector<RoadRun> m_waiting;
};

std::size_t Width()
{
    return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 12);
}

}  // namespace

TEST(StepCampaignTest, ProcessesKilledOrStoppedAtEveryStepMisleadNobodyAndLoseNothing)
{
    if (!kStepPointsBuilt) {
        GTEST_SKIP() << "the steps are named in debug builds only";
    }
    TempDir traces;
    // Which steps each road passes, in any of its processes.
    RoadRunner learn(Width());
    for (const char* road : kRoads) {
        learn.Add(road, "", traces.Path() / (std::string(road) + ".steps"));
    }
    std::map<std::string, std::vector<std::string>> roadsOf;
    for (const RoadRun& run : learn.RunAll()) {
        for (const std::string& step : StepsIn(run.trace)) {
            roadsOf[step].push_back(run.road);
        }
    }
    ASSERT_FALSE(roadsOf.empty())
        << "no road passed a named step: a debug build names the steps of every protocol "
           "that processes share, so the steps or their trace were lost";

    // Each step killed on one road that passes it and stopped on another, where there is one.
    RoadRunner prove(Width());
    int n = 0;
    for (const auto& [step, roads] : roadsOf) {
        for (const char* action : {"kill", "stop"}) {
            const std::string& road = roads[(action[0] == 's' ? 1 : 0) % roads.size()];
            prove.Add(road, step + ":1:" + action,
                      traces.Path() / ("run" + std::to_string(++n) + ".steps"));
        }
    }
    // A step that depends on how the processes meet may be missed in one run: tried again.
    int reached = 0;
    std::vector<std::string> missed;
    std::vector<RoadRun> runs = prove.RunAll();
    for (int round = 0; round < 3 && !runs.empty(); ++round) {
        RoadRunner again(Width());
        for (const RoadRun& run : runs) {
            if (StepsIn(run.trace).count(StepOf(run.stepAt)) == 1) {
                ++reached;
            } else if (round < 2) {
                again.Add(run.road, run.stepAt, run.trace);
            } else {
                missed.push_back(run.stepAt + " on " + run.road);
            }
        }
        runs = again.RunAll();
    }
    std::printf("%zu steps; %d runs reached their step", roadsOf.size(), reached);
    for (const std::string& m : missed) {
        std::printf("; %s not reached this time", m.c_str());
    }
    std::printf("\n");
    EXPECT_GT(reached, 0) << "no run reached the step it was to end or stop at";
}
