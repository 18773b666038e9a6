// The cancel window is wide enough for a window manager's title bar to show its title whole,
// in English and Japanese.
#include <gtest/gtest.h>

#include <QDialog>
#include <QFontMetrics>

#include "app/main_frame.h"
#include "app/probe_dialogs.h"
#include "app_fixture.h"
#include "base/string_table.h"

namespace {

class CancelWindowTitleTest : public AppFixture, public ::testing::WithParamInterface<Language> {};

TEST_P(CancelWindowTitleTest, TheWindowIsWideEnoughForItsTitle) {
    SetLanguage(GetParam());
    ASSERT_TRUE(Start());
    auto* window = m_app->GetMainFrame()->findChild<CCancelWindow*>("cancelWindow");
    ASSERT_NE(window, nullptr);
    window->Show("[#83:S]");
    // A title bar draws the title, commonly in bold, between a line's padding either side,
    // beside the icon and three buttons of about a line's height each.
    QFont bold = window->font();
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    const int line = metrics.height();
    EXPECT_GE(window->width(),
              metrics.horizontalAdvance(window->windowTitle()) + 4 * (line + 8) + 2 * line)
        << window->windowTitle().toStdString();
    window->Close(1);
}

INSTANTIATE_TEST_SUITE_P(Languages, CancelWindowTitleTest,
                         ::testing::Values(Language::English, Language::Japanese),
                         [](const auto& info) {
                             return info.param == Language::English ? "en" : "ja";
                         });

}  // namespace
