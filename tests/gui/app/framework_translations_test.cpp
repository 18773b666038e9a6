// Qt's own texts follow the program's language: a Japanese file dialog is not half English.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "app/framework_translations.h"

namespace {

QString FileDialogText() {
    return QCoreApplication::translate("QFileDialog", "Look in:");
}

TEST(FrameworkTranslations, FollowTheProgramsLanguage) {
    ASSERT_TRUE(InstallFrameworkTranslations(Language::Japanese))
        << "Qt's Japanese translations are not installed";
    const QString japanese = FileDialogText();
    EXPECT_NE(japanese, "Look in:");
    EXPECT_FALSE(japanese.isEmpty());
    // Installing twice keeps one translator; English takes it away again.
    ASSERT_TRUE(InstallFrameworkTranslations(Language::Japanese));
    EXPECT_EQ(FileDialogText(), japanese);
    ASSERT_TRUE(InstallFrameworkTranslations(Language::English));
    EXPECT_EQ(FileDialogText(), "Look in:");
}

}  // namespace
