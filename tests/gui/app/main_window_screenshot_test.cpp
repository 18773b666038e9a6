// The main window with the demo project, connected to the simulated demo board, under a real
// window system (Xvfb): pictures in English and Japanese for a person to look at.
#include <gtest/gtest.h>

#include "app/main_frame.h"
#include "app_fixture.h"
#include "base/string_table.h"
#include "gui/screenshot.h"
#include "project/project.h"

namespace {

class MainWindowScreenshot : public AppFixture, public ::testing::WithParamInterface<Language> {};

TEST_P(MainWindowScreenshot, DemoProjectConnected) {
    SetLanguage(GetParam());
    ASSERT_TRUE(StartOnDemo());
    ASSERT_TRUE(m_app->ProbeLink().IsConnected());
    ASSERT_TRUE(Project()->IsConsistencyPassed());
    CMainFrame& frame = *m_app->GetMainFrame();
    frame.resize(1280, 800);
    EXPECT_FALSE(SaveScreenshot(frame, "main-window").isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Languages, MainWindowScreenshot,
                         ::testing::Values(Language::English, Language::Japanese),
                         [](const auto& info) {
                             return info.param == Language::English ? "en" : "ja";
                         });

}  // namespace
