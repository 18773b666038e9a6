/*
 * Runs the whole application inside a test, with its own program folder, cleared settings,
 * prepared answers to file prompts and simulated probes. SetUp prepares the surroundings before
 * any application exists; a test then serves boards, queues answers and calls Start, after which
 * the command, frame and project helpers can be used. TearDown closes the window if it is still
 * open and takes down the application before the simulation. Helpers that reach through m_app need
 * a prior Start, and Board and RunBounded need a served board.
 */
#include "app_fixture.h"

#include <QApplication>
#include <QDialog>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QTreeWidget>

#include <stdlib.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/app_settings.h"
#include "app/command_registry.h"
#include "app/file_prompt.h"
#include "app/main_frame.h"
#include "app/project_view.h"
#include "base/files.h"
#include "base/string_table.h"
#include "sim/board_file.h"
#include "support/paths.h"
#include "support/sim/sim_fixture.h"

namespace {

// The folder the test program lies in: the supplied files were built there.
const std::filesystem::path& BuildFolder() {
    static const std::filesystem::path folder = ProgramFolder();
    return folder;
}

}  // namespace

void AppFixture::SetUp() {
    SetLanguage(Language::English);
    // A program folder of the test's own: the supplied library and the probe's files copied,
    // the user's library made fresh beside them.
    namespace fs = std::filesystem;
    const fs::path program = m_temp / "program";
    fs::create_directories(program);
    fs::copy(BuildFolder() / "cbsdls", program / "cbsdls", fs::copy_options::recursive);
    for (const char* file : {"KORUMAIN.ECP", "korucomn.ECP", "KORUSPD.SPD"})
        fs::copy_file(BuildFolder() / file, program / file);
    // The folder is filled before the program is pointed at it.
    SetProgramFolderForTesting(program);
    AppSettings::Open()->clear();
    // No probe is served unless the test serves one.
    std::filesystem::create_directories(m_temp / "bus");
    setenv("KELMORA_PROBE_BUS", (m_temp / "bus").c_str(), 1);
    // Each prompt takes the next queued answer. An empty string, or an empty queue, acts as a
    // cancelled prompt, so an unexpected one does not hold up the test.
    SetFilePromptHookForTesting([this](const FilePrompt&) -> std::optional<std::string> {
        if (m_fileAnswers.empty())
            return std::nullopt;
        std::string answer = m_fileAnswers.front();
        m_fileAnswers.erase(m_fileAnswers.begin());
        if (answer.empty())
            return std::nullopt;
        return answer;
    });
}

void AppFixture::TearDown() {
    // If the test has already closed the window, CloseMainWindow has run ExitInstance and must not
    // do so again.
    if (m_app && m_app->GetMainFrame() && m_app->GetMainFrame()->isVisible()) {
        // Leave nothing to ask about: the program ends as after a No to every question.
        for (int k = 0; k < 4; ++k) m_messages.QueueAnswer(MessageAnswer::No);
        CloseMainWindow();
    }
    m_app.reset();
    m_sim.reset();
    // The hook captures this fixture, so it must be gone before the fixture is destroyed.
    SetFilePromptHookForTesting({});
    SetProgramFolderForTesting({});
    unsetenv("KELMORA_PROBE_BUS");
}

bool AppFixture::StartOnDemo() {
    ServeDemoBoard();
    // Queued ahead, because Start returns only after InitInstance has run and leaves no moment to
    // answer in between.
    m_messages.QueueAnswer(MessageAnswer::Yes);
    return Start({QString::fromStdString(CopyOfDemoProject().string())});
}

void AppFixture::ServeDemoBoard(const std::string& serial) {
    if (!m_sim)
        m_sim = std::make_unique<SimFixture>();
    auto board = LoadBoardFile(DemoDir() / "demo-board.json");
    // m_served goes up with each call, so probes get the numbers 0, 1, 2 and so on, even when they
    // share the simulation.
    m_sim->AddProbe(UsbProbe(serial, static_cast<int>(m_served++)), board, BoardControlFor(board));
}

nlohmann::json AppFixture::Board(const nlohmann::json& request, int probe) {
    nlohmann::json full = request;
    // Set after copying the request, so these two keys replace any the caller gave.
    full["op"] = "board";
    full["probe"] = probe;
    return m_sim->Control(full);
}

std::filesystem::path AppFixture::DemoProject() {
    return BuildFolder() / "demo" / "demo.kxs";
}

std::filesystem::path AppFixture::CopyOfDemoProject(const std::string& name) {
    const auto copy = m_temp / name;
    // Overwriting lets a test ask for the same name again and get a fresh copy; the built demo
    // project stays unchanged.
    std::filesystem::copy_file(DemoProject(), copy,
                               std::filesystem::copy_options::overwrite_existing);
    return copy;
}

void AppFixture::PickLibraryEntity(QDialog& dialog, const QString& entity) {
    auto* manufacturers = dialog.findChild<QListWidget*>("1006");
    auto* entries = dialog.findChild<QTreeWidget*>("1007");
    for (int row = 0; row < manufacturers->count(); ++row) {
        // The entries are searched anew after each selection, as the list depends on the
        // manufacturer chosen.
        manufacturers->setCurrentRow(row);
        for (int k = 0; k < entries->topLevelItemCount(); ++k)
            if (entries->topLevelItem(k)->text(0) == entity) {
                entries->setCurrentItem(entries->topLevelItem(k));
                dialog.findChild<QPushButton*>("1")->click();
                return;
            }
    }
    ADD_FAILURE() << "no entry " << entity.toStdString();
    // Ends the dialog even on failure, so that code waiting for it can go on.
    dialog.reject();
}

FakeFrame* AppFixture::Frame(DocumentKindId kind) {
    const auto frames = m_app->FramesOf(kind);
    // The first frame of that kind, or null when none is open.
    return frames.empty() ? nullptr : static_cast<FakeFrame*>(frames.front());
}

// Returns true when the command outlasted the bound and the connections were closed under it. With
// a bound of 5 seconds, a command done after 2 gives false. Closing the connections does not end
// the command itself; it still has to return.
bool AppFixture::RunBounded(const std::function<void()>& command, std::chrono::seconds bound) {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    bool brokeOff = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        // The predicate covers a command that finishes before this thread starts waiting: done is
        // already true and the wait ends at once.
        if (!cv.wait_for(lock, bound, [&] { return done; })) {
            brokeOff = true;
            m_sim->Control({{"op", "closeConnections"}});
        }
    });
    command();
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    cv.notify_all();
    // brokeOff is read only after the join, when the watchdog can no longer write it.
    watchdog.join();
    return brokeOff;
}

bool AppFixture::Start(const QStringList& arguments) {
    CTarvisApp::Options options;
    options.arguments = arguments;
    options.messageBoxes = false;
    options.trace = [this](const std::string& step) { m_trace.push_back(step); };
    m_app = std::make_unique<CTarvisApp>(std::move(options));
    // The pause after closing the probe library is the library's business, not these tests'.
    m_app->ProbeLink().SetSleepForTesting([](std::chrono::milliseconds) {});
    // The trace and the replaced sleep must be in place before this call, which runs the program's
    // start.
    return m_app->InitInstance();
}

bool AppFixture::CloseMainWindow() {
    // A refused close leaves the program running, so ExitInstance is not called and the test can
    // carry on.
    if (!m_app->GetMainFrame()->close())
        return false;
    m_app->ExitInstance();
    return true;
}

void AppFixture::AnswerFileDialogs(std::vector<std::string> paths) {
    // Replaces answers still waiting instead of adding to them.
    m_fileAnswers = std::move(paths);
}

bool AppFixture::Execute(int command) {
    return m_app->Commands().Execute(command);
}

bool AppFixture::IsEnabled(int command) {
    return m_app->Commands().State(command).enabled;
}

CProject* AppFixture::Project() {
    return m_app->View().GetProject().get();
}
