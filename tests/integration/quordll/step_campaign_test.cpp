// Every named step of the protocols that processes share, proven one at a time: for each step
// of the list (named_steps.h), which a test holds to the sources, a road of real processes
// (quordll_step_road) runs with the road's processes killed there, and again with them stopped
// there while the checks run. A run whose road did not pass its step is tried again; a step no
// run reached fails. Each run is a process of its own (its own simulated probe, bus folder and
// objects), so runs go side by side.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <list>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/ipc/step_point.h"
#include "named_steps.h"
#include "support/program_process.h"
#include "support/temp_dir.h"

namespace {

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

// The steps the sources name: KELMORA_STEP("<name>").
std::set<std::string> StepsOfTheSources()
{
    static const std::regex step(R"re(KELMORA_STEP\("([^"]+)"\))re");
    std::set<std::string> steps;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(KELMORA_SOURCE_DIR)) {
        const auto ext = entry.path().extension();
        if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) {
            continue;
        }
        std::ifstream in(entry.path());
        const std::string text((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        for (std::sregex_iterator it(text.begin(), text.end(), step), end; it != end; ++it) {
            steps.insert((*it)[1]);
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
            ADD_FAILURE() << what << " failed (exit " << status << ", signal "
                          << run.process->EndSignal() << "):" << Output(*run.process);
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

TEST(StepListTest, NamesEveryStepOfTheSourcesAndNoOther)
{
    const std::set<std::string> inSources = StepsOfTheSources();
    ASSERT_FALSE(inSources.empty()) << "no step found below " << KELMORA_SOURCE_DIR;
    std::set<std::string> listed;
    for (const NamedStep& step : kNamedSteps) {
        EXPECT_TRUE(listed.insert(step.name).second) << step.name << " is listed twice";
        EXPECT_EQ(inSources.count(step.name), 1u)
            << step.name << " is listed, but no source names it";
        EXPECT_NE(step.roads.size(), 0u) << step.name << " has no road";
    }
    for (const std::string& step : inSources) {
        EXPECT_EQ(listed.count(step), 1u) << step << " is named in the sources but not listed";
    }
}

TEST(StepCampaignTest, ProcessesKilledOrStoppedAtEveryStepMisleadNobodyAndLoseNothing)
{
    if (!kStepPointsBuilt) {
        GTEST_SKIP() << "the steps are named in debug builds only";
    }
    TempDir traces;
    // Each step killed on its first road and stopped on its last.
    RoadRunner prove(Width());
    int n = 0;
    for (const NamedStep& step : kNamedSteps) {
        for (const char* action : {"kill", "stop"}) {
            const char* road = action[0] == 'k' ? *step.roads.begin() : *(step.roads.end() - 1);
            prove.Add(road, std::string(step.name) + ":1:" + action,
                      traces.Path() / ("run" + std::to_string(++n) + ".steps"));
        }
    }
    // A step that depends on how the processes meet may be missed in one run: tried again.
    int reached = 0;
    std::vector<RoadRun> runs = prove.RunAll();
    for (int round = 0; round < 3 && !runs.empty(); ++round) {
        RoadRunner again(Width());
        for (const RoadRun& run : runs) {
            if (StepsIn(run.trace).count(StepOf(run.stepAt)) == 1) {
                ++reached;
                std::printf("%s on %s: reached\n", run.stepAt.c_str(), run.road.c_str());
            } else if (round < 2) {
                std::remove(run.trace.c_str());
                again.Add(run.road, run.stepAt, run.trace);
            } else {
                const std::set<std::string> others = StepsIn(run.trace.string() + ".others");
                ADD_FAILURE() << "no process of road " << run.road << " reached step "
                              << StepOf(run.stepAt) << " in 3 runs to " << run.stepAt
                              << (others.count(StepOf(run.stepAt)) == 1
                                      ? " (only processes the step leaves alone did)"
                                      : "");
            }
        }
        runs = again.RunAll();
    }
    std::printf("%d of %d runs reached their step\n", reached, n);
}
