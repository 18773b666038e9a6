/*
 * Keeps one program with its script pane running for a whole suite and types into its console as
 * key events. Start makes the temporary folder, the message recorder and the program, SetUp resets
 * project, console and messages between tests, and Stop undoes Start in reverse. WhenWaiting has
 * to be called before the line that makes a script wait, because TypeLine does not return until
 * that wait has ended.
 */
#include "console_fixture.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <stdlib.h>

#include "app/app_settings.h"
#include "app/main_frame.h"
#include "app/project_view.h"
#include "base/string_table.h"
#include "scripting/gui/console_edit.h"
#include "scripting/gui/script_pane.h"

void ConsolePane::Start(Language language) {
    SetLanguage(language);
    s_temp = std::make_unique<TempDir>();
    s_messages = std::make_unique<RecordingMessageService>();
    std::filesystem::create_directories(*s_temp / "bus");
    // Set before the program is created, so that it starts with the test's own bus folder in its
    // environment. Stop removes the variable again.
    setenv("KELMORA_PROBE_BUS", (*s_temp / "bus").c_str(), 1);
    CTarvisApp::Options options;
    options.messageBoxes = false;
    options.showWindow = true;
    s_app = std::make_unique<CTarvisApp>(std::move(options));
    ASSERT_TRUE(s_app->InitInstance());
    s_app->GetMainFrame()->resize(900, 600);
    for (auto* dock : s_app->GetMainFrame()->findChildren<QDockWidget*>("scriptPane")) dock->show();
}

void ConsolePane::Stop() {
    if (s_app) {
        s_app->View().CloseProject();
        s_app->GetMainFrame()->close();
        s_app->ExitInstance();
    }
    // The program goes first because it was made last and used the recorder and the folder while
    // it ran.
    s_app.reset();
    s_messages.reset();
    s_temp.reset();
    unsetenv("KELMORA_PROBE_BUS");
}

void ConsolePane::SetUp() {
    ASSERT_TRUE(s_app);
    App().View().NewProject();
    Pane().Model().Clear();
    // Text typed but not entered by the previous test would otherwise lead the first line of the
    // next one.
    Pane().Model().ReplaceInputLine(u"");
    s_messages->Clear();
}

CScriptPane& ConsolePane::Pane() {
    auto* pane = s_app->GetMainFrame()->findChild<CScriptPane*>();
    if (!pane)
        throw std::logic_error("no script pane");
    return *pane;
}

void ConsolePane::TypeLine(const QString& text) {
    CConsoleEdit& console = Pane().Console();
    console.setFocus();
    for (QChar c : text) {
        if (c == '\t')
            QTest::keyClick(&console, Qt::Key_Tab);
        else if (c.unicode() < 0x80)
            QTest::keyClicks(&console, QString(c));
        else {  // a character no key of the test's keyboard types
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(&console, &press);
        }
    }
    QTest::keyClick(&console, Qt::Key_Return);
}

std::string ConsolePane::ConsoleText() {
    // What the console shows once the event loop ran.
    QCoreApplication::sendPostedEvents(&Pane().Console(), QEvent::MetaCall);
    return Pane().Console().toPlainText().toStdString();
}

void ConsolePane::WhenWaiting(std::function<void()> action) {
    // Polls every 10 ms. The timeout is delivered by the nested event loop of the wait, so the
    // action runs while TypeLine is still on the stack.
    auto* timer = new QTimer(&Pane());
    QObject::connect(timer, &QTimer::timeout, timer, [timer, action] {
        if (!Pane().IsWaiting())
            return;
        // Stopped before the action runs, since the action may serve events itself and a further
        // timeout would run it twice. deleteLater, unlike delete, keeps the captured action alive
        // while it is being called.
        timer->stop();
        timer->deleteLater();
        action();
    });
    timer->start(10);
}
