/*
 * Switches Qt's own texts by installing or removing one translator that lives as long as the
 * process.
 */
#include "app/framework_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

bool InstallFrameworkTranslations(Language language) {
    static QTranslator translator;
    // Taken out before each load, so repeated calls leave it installed at most once.
    QCoreApplication::removeTranslator(&translator);
    if (language != Language::Japanese)
        return true;
    if (!translator.load(QStringLiteral("qtbase_ja"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    QCoreApplication::installTranslator(&translator);
    return true;
}
