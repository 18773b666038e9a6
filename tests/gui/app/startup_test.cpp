#include <gtest/gtest.h>

#include "app/app_strings.h"
#include "app/main_frame.h"
#include "app/project_view.h"
#include "app_fixture.h"
#include "project/project.h"

namespace {

using StartupTest = AppFixture;

std::vector<std::string> Without(const std::vector<std::string>& trace, const char* step) {
    std::vector<std::string> out;
    for (const auto& s : trace)
        if (s != step)
            out.push_back(s);
    return out;
}

TEST_F(StartupTest, StartsAndExitsInOrder) {
    ASSERT_TRUE(Start());
    EXPECT_EQ(m_trace, (std::vector<std::string>{"settings store", "document kinds", "main frame",
                                                 "window shown", "probe library", "BSDL library",
                                                 "interpreter", "user settings"}));
    m_trace.clear();
    ASSERT_TRUE(CloseMainWindow());
    m_app.reset();
    EXPECT_EQ(Without(m_trace, "interpreter finalised"),
              (std::vector<std::string>{"probe disconnected", "project closed",
                                        "main window closed", "probe library closed",
                                        "user settings saved", "application destroyed"}));
}

}  // namespace
