// Time of script output into the program's console, offscreen: 2000 one-line prints into a
// full console against one print of the same 2000 lines (each case starts from a console
// filled near its limit, and ends once the window has painted).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDockWidget>
#include <QSettings>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/main_frame.h"
#include "app/project_view.h"
#include "app/scripting_part.h"
#include "app/tarvis_app.h"
#include "project/script.h"
#include "scripting/gui/script_pane.h"

namespace {

// Two benchmark cases run Python scripts in one instance of the program, made on first use and
// shared through g_program. Measure writes the script file once, then refills the console with the
// clock stopped before each timed run. main has to set the platform and the settings before the
// QApplication, and to end the program while that object still lives.
constexpr int kLines = 2000;

// folder is declared first and so destroyed last: the bus directory and the scripts lie in it
// while app goes.
struct Program {
    QTemporaryDir folder;
    std::unique_ptr<CTarvisApp> app;
    CScriptPane* pane = nullptr;

    Program() {
        qputenv("KELMORA_PROBE_BUS", (folder.path() + "/bus").toUtf8());
        std::filesystem::create_directories((folder.path() + "/bus").toStdString());
        CTarvisApp::Options options;
        options.messageBoxes = false;
        app = std::make_unique<CTarvisApp>(std::move(options));
        if (!app->InitInstance())
            throw std::runtime_error("the program does not start");
        app->GetMainFrame()->resize(900, 600);
        for (auto* dock : app->GetMainFrame()->findChildren<QDockWidget*>("scriptPane"))
            dock->show();
        app->View().NewProject();
        pane = app->GetMainFrame()->findChild<CScriptPane*>();
        if (!pane)
            throw std::runtime_error("no script pane");
        // Start-up events are worked off here, before the first timed run.
        QApplication::processEvents();
    }
    ~Program() {
        app->View().CloseProject();
        app->GetMainFrame()->close();
        app->ExitInstance();
    }
    std::string Script(const std::string& name, const std::string& source) {
        const std::string path = (folder.path() + "/" + QString::fromStdString(name)).toStdString();
        // The temporary stream closes with this statement, so the file is complete when its path
        // is returned.
        std::ofstream(path) << source;
        return path;
    }
    // A console near its limit, as after a long session.
    void Fill() {
        pane->Model().Clear();
        const std::string line = std::string(70, '#') + "\r\n";
        // Lines of 72 characters are added while the total stays under the limit less 200, which
        // leaves room for 201 to 272 more. The scripts print 2000 lines of 10 characters, so they
        // pass the limit after some two dozen lines.
        std::string text;
        while (text.size() + line.size() < CScriptPane::kConsoleLimit - 200) text += line;
        pane->AppendText(text);
        QApplication::processEvents();
    }
    void Run(const std::string& path) {
        ScriptingPart()->SetScript(std::make_shared<CScript>(path));
        ScriptingPart()->RunScript();
        // Inside the timed stretch, so that pending paints count as part of the output's cost.
        QApplication::processEvents();
    }
};

// Made on first use and ended before the application object.
std::unique_ptr<Program> g_program;
Program& TheProgram() {
    if (!g_program)
        g_program = std::make_unique<Program>();
    return *g_program;
}

void Measure(benchmark::State& state, const char* name, const std::string& source) {
    Program& p = TheProgram();
    const std::string path = p.Script(name, source);
    for (auto _ : state) {
        state.PauseTiming();
        p.Fill();
        state.ResumeTiming();
        p.Run(path);
    }
    state.counters["lines"] = kLines;
}

void BM_ConsoleManyPrints(benchmark::State& state) {
    Measure(state, "many.py",
            "for i in range(" + std::to_string(kLines) + "):\n    print('line %05d' % i)\n");
}
BENCHMARK(BM_ConsoleManyPrints)->Unit(benchmark::kMillisecond);

// The doubled backslash leaves the escape for Python to read; the text equals that of the many
// prints, in a single call.
void BM_ConsoleOnePrint(benchmark::State& state) {
    Measure(state, "one.py",
            "print('\\n'.join('line %05d' % i for i in range(" + std::to_string(kLines) + ")))\n");
}
BENCHMARK(BM_ConsoleOnePrint)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir settings;
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // A static's own destruction would come after main returns, when the QApplication is already
    // gone.
    g_program.reset();
    benchmark::Shutdown();
    return 0;
}
