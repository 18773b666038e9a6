// tarvis: the program. The language is chosen and the user's locale set before anything else
// (the original's static construction); then start-up, the event loop and shut-down.
#include <QApplication>

#include <exception>
#include <locale>

#include "app/framework_translations.h"
#include "app/tarvis_app.h"
#include "app/window_system.h"
#include "base/string_table.h"

int main(int argc, char** argv) {
    try {
        std::locale::global(std::locale(""));
    } catch (const std::exception&) {
        // A LANG naming no installed locale: the classic locale stays.
    }
    ChooseLanguage();
    ChooseDefaultPlatform();
    QApplication application(argc, argv);
    InstallFrameworkTranslations(CurrentLanguage());
    CTarvisApp::Options options;
    options.arguments = QApplication::arguments().mid(1);
    CTarvisApp app(std::move(options));
    if (!app.InitInstance())
        return 1;
    QApplication::exec();
    return app.ExitInstance();
}
