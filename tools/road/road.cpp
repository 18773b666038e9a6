// tarvis-road: the program's window on the demo road, for a machine without a display (run it
// under Xvfb). For English and then Japanese it starts the program on the demo project,
// answers Yes to connecting the project's probe (the simulated probe must be served), saves a
// picture of the main window, then connects an empty project so the chain is detected, saves
// another picture, and closes the program as a user would.
//
//   tarvis-road PROJECT.kxs SCREENSHOT-FOLDER
#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <QDir>
#include <QPixmap>
#include <QTimer>

#include <cstdio>
#include <string>

#include "app/app_strings.h"
#include "app/command_registry.h"
#include "app/main_frame.h"
#include "app/project_view.h"
#include "app/tarvis_app.h"
#include "base/messages.h"
#include "base/string_table.h"
#include "engine/jtag/jtag_prompts.h"
#include "project/project.h"

namespace {

// Yes/No questions are answered Yes (connect the project's probe), Yes/No/Cancel ones No
// (keep the probe data, do not save), and every message is printed.
class YesMessages : public MessageService {
public:
    MessageAnswer Show(std::string_view text, MessageKind, MessageButtons buttons,
                       MessageAnswer defaultAnswer) override {
        std::printf("  message: %.*s\n", static_cast<int>(text.size()), text.data());
        switch (buttons) {
            case MessageButtons::YesNo:
                return MessageAnswer::Yes;
            case MessageButtons::YesNoCancel:
                return MessageAnswer::No;
            case MessageButtons::OkCancel:
                return MessageAnswer::Ok;
            default:
                return defaultAnswer;
        }
    }
    MessageAnswer ShowSuppressible(std::string_view, std::string_view text, MessageKind kind,
                                   MessageButtons buttons, MessageAnswer defaultAnswer) override {
        return Show(text, kind, buttons, defaultAnswer);
    }
};

void Settle() {
    for (int k = 0; k < 30; ++k) {
        QApplication::processEvents();
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(20);
        while (timer.isActive()) QApplication::processEvents();
    }
}

bool Save(QWidget& window, const QDir& folder, const QString& name) {
    Settle();
    const QString lang = CurrentLanguage() == Language::Japanese ? "ja" : "en";
    const QString path = folder.filePath(name + "-" + lang + ".png");
    const bool saved = window.grab().save(path);
    std::printf("%s %s\n", saved ? "saved" : "could not save", path.toUtf8().constData());
    return saved;
}

bool Walk(const QString& project, const QDir& folder) {
    CTarvisApp::Options options;
    options.arguments = {project};
    options.messageBoxes = false;
    CTarvisApp app(std::move(options));
    if (!app.InitInstance())
        return false;
    CMainFrame& frame = *app.GetMainFrame();
    frame.resize(1280, 800);
    // Nobody answers the engine's dialogs here: they take a cancelling user's answers.
    HeadlessJTAGPrompts prompts;
    app.JTAG().SetPrompts(&prompts);
    auto& opened = app.View().GetProject();
    const bool connected = app.ProbeLink().IsConnected();
    std::printf("project %s opened, probe %s, consistency test %s\n",
                opened ? opened->GetName().c_str() : "(none)",
                connected ? "connected" : "not connected",
                opened && opened->IsConsistencyPassed() ? "passed" : "not passed");
    bool ok = Save(frame, folder, "main-window") && connected;

    // Detection: an empty project connected to the same probe.
    app.OnDisconnect();
    app.OnCreateNewProject();
    app.Commands().Execute(kCmdConnect);
    const auto& detected = app.View().GetProject();
    std::printf("chain detected: %zu devices\n",
                detected ? detected->GetBoard().GetDevices().size() : 0u);
    ok = Save(frame, folder, "main-window-detected") && ok;
    frame.close();
    app.ExitInstance();
    app.JTAG().SetPrompts(nullptr);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: tarvis-road PROJECT.kxs SCREENSHOT-FOLDER\n");
        return 2;
    }
    // Settings of its own: the road leaves the user's (their Recent File List) as they are.
    QTemporaryDir settings;
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    QApplication application(argc, argv);
    YesMessages messages;
    SetMessageService(&messages);
    const QDir folder(QString::fromLocal8Bit(argv[2]));
    QDir().mkpath(folder.path());
    bool ok = true;
    for (Language language : {Language::English, Language::Japanese}) {
        SetLanguage(language);
        ok = Walk(QString::fromLocal8Bit(argv[1]), folder) && ok;
    }
    SetMessageService(nullptr);
    return ok ? 0 : 1;
}
