/*
 * Starts the application through the fixture, with or without a command-line file, and compares
 * what happened with a trace of named steps. The first test pins the complete order of startup and
 * shutdown. The others check which command-line files open something, and that a project opens
 * late enough to use the loaded library.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "app/app_strings.h"
#include "app/main_frame.h"
#include "app/project_view.h"
#include "app_fixture.h"
#include "project/project.h"

namespace {

using StartupTest = AppFixture;

TEST_F(StartupTest, StartsAndExitsInOrderWithCodeZero) {
    ASSERT_TRUE(Start());
    EXPECT_TRUE(m_parts.Scripting().started);
    EXPECT_EQ(m_trace, (std::vector<std::string>{"settings store", "document kinds", "main frame",
                                                 "window shown", "probe library", "BSDL library",
                                                 "interpreter", "user settings"}));
    // Emptied so that the second comparison covers shutdown alone.
    m_trace.clear();
    ASSERT_TRUE(m_app->GetMainFrame()->close());
    EXPECT_EQ(m_app->ExitInstance(), 0);
    // The object has to be destroyed before the trace is compared, because the last expected entry
    // is its destruction.
    m_app.reset();
    EXPECT_FALSE(m_parts.Scripting().started);
    EXPECT_EQ(m_trace, (std::vector<std::string>{"probe disconnected", "project closed",
                                                 "main window closed", "probe library closed",
                                                 "user settings saved", "interpreter finalised",
                                                 "application destroyed"}));
}

TEST_F(StartupTest, CommandLineProjectOpensAfterTheLibraryLoads) {
    ASSERT_TRUE(Start({QString::fromStdString(CopyOfDemoProject().string())}));
    const auto library = std::find(m_trace.begin(), m_trace.end(), "BSDL library");
    const auto opened = std::find(m_trace.begin(), m_trace.end(), "command-line project");
    // Checked first because a missing entry would give end(), and the comparison below would then
    // pass wrongly.
    ASSERT_NE(opened, m_trace.end());
    EXPECT_LT(library, opened);
    ASSERT_NE(Project(), nullptr);
    // The devices found their descriptions: the library was there when the file was read.
    ASSERT_EQ(Project()->GetBoard().GetDevices().size(), 3u);
    EXPECT_FALSE(Project()->GetBoard().GetDevices()[0]->GetPorts().empty());
    EXPECT_EQ(m_messages.Texts(), std::vector<std::string>{});
}

TEST_F(StartupTest, CommandLineFileOfAnotherKindOpensNothing) {
    // The file exists and is readable, so its kind is the reason nothing opens.
    const auto text = m_temp.Write("notes.txt", "not a project");
    ASSERT_TRUE(Start({QString::fromStdString(text.string())}));
    EXPECT_EQ(Project(), nullptr);
    for (DocumentKindId kind : {DocumentKindId::WaveViewer, DocumentKindId::Waveform,
                                DocumentKindId::PinStatusList, DocumentKindId::ConnectionTest})
        EXPECT_TRUE(m_app->FramesOf(kind).empty());
    EXPECT_EQ(m_parts.Kind(DocumentKindId::WaveViewer).opened, std::vector<std::string>{});
}

TEST_F(StartupTest, CommandLineWaveformOpensInTheViewer) {
    // The upper-case extension shows that letter case does not matter. The content can be a dummy,
    // since the check is on the path handed to the viewer.
    const auto wave = m_temp.Write("run.KXW", "x");
    ASSERT_TRUE(Start({QString::fromStdString(wave.string())}));
    EXPECT_EQ(m_parts.Kind(DocumentKindId::WaveViewer).opened,
              std::vector<std::string>{wave.string()});
    EXPECT_EQ(Project(), nullptr);
}

}  // namespace
