/*
 * Plays one short session into the script console in English and then in Japanese, and saves a
 * picture of its dock for each.
 */
#include <QDockWidget>

#include "app/main_frame.h"
#include "app/project_view.h"
#include "base/string_table.h"
#include "console_fixture.h"
#include "gui/screenshot.h"
#include "scripting/gui/script_pane.h"

namespace {

TEST_F(ConsolePane, ConsoleAfterASessionWithATraceback) {
    for (Language language : {Language::English, Language::Japanese}) {
        // The program starts in the language, as it chooses it at start-up.
        Stop();
        Start(language);
        App().View().NewProject();
        TypeLine("values = [1, 2, 4]");
        TypeLine("for v in values:");
        TypeLine("\tprint(v, v * v)");
        // The empty line ends the loop's block, so it runs now.
        TypeLine("");
        // One past the last of three values, which gives the traceback.
        TypeLine("print(values[3])");
        TypeLine("print('日本語の出力')");
        auto* dock = App().GetMainFrame()->findChild<QDockWidget*>("scriptPane");
        ASSERT_TRUE(dock);
        dock->resize(800, 420);
        SettleWindow(*dock);
        EXPECT_FALSE(SaveScreenshot(*dock, "script-console").isEmpty());
    }
    // Tests that run later find English again.
    SetLanguage(Language::English);
}

}  // namespace
