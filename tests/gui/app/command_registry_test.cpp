/*
 * Checks the command registry on a bare main window, without the rest of the program. Each test
 * registers commands as specs with an id, a handler and, in some, an update rule, then drives them
 * through the registry or through the Qt action it keeps for the id. The rules read local
 * variables by reference, so a test changes a command's state by assigning a variable and then
 * making the registry ask again.
 */
#include "app/command_registry.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMainWindow>
#include <QMenu>

#include <stdexcept>

#include "support/recording_messages.h"

namespace {

TEST(CommandRegistryTest, KeyBoundToTwoCommandsIsRefused) {
    QMainWindow window;
    CCommandRegistry registry(&window);
    registry.Register(CommandSpec{
        .id = 1, .text = "&Create\tCtrl+N", .key = QKeySequence("Ctrl+N"), .handler = [] {}});
    EXPECT_THROW(
        registry.Register(CommandSpec{
            .id = 2, .text = "&New\tCtrl+N", .key = QKeySequence("Ctrl+N"), .handler = [] {}}),
        std::logic_error);
    // Shown beside a second entry without a binding: accepted, and the key stays the first's.
    registry.Register(CommandSpec{.id = 3, .text = "&New...\tCtrl+N", .handler = [] {}});
    EXPECT_EQ(registry.CommandOfKey(QKeySequence("Ctrl+N")), 1);
    // The key in the text after the tab is display only. Were it also set as a shortcut, Qt would
    // find Ctrl+N ambiguous between two actions and trigger neither.
    EXPECT_TRUE(registry.Action(3)->shortcut().isEmpty());
}

TEST(CommandRegistryTest, UpdateRuleDecidesAtMenuOpenAndBeforeRunning) {
    QMainWindow window;
    CCommandRegistry registry(&window);
    bool enabled = false;
    int runs = 0;
    registry.Register(CommandSpec{.id = 7,
                                  .text = "Seven",
                                  .handler = [&] { ++runs; },
                                  .update =
                                      [&] {
                                          return CommandState{enabled, {}};
                                      }});
    QMenu* menu = registry.BuildMenu({7}, &window);
    EXPECT_FALSE(registry.Action(7)->isEnabled());

    enabled = true;
    // Emitted by hand, so the rule is asked again without a popup on screen.
    Q_EMIT menu->aboutToShow();
    EXPECT_TRUE(registry.Action(7)->isEnabled());

    // A stale enabled action does not run a command its rule now refuses.
    enabled = false;
    // QAction::trigger() does nothing on a disabled action, so this reaches the registry only
    // because the action is still enabled from the menu opening.
    registry.Action(7)->trigger();
    EXPECT_EQ(runs, 0);
    EXPECT_FALSE(registry.Execute(7));
    enabled = true;
    EXPECT_TRUE(registry.Execute(7));
    EXPECT_EQ(runs, 1);
}

TEST(CommandRegistryTest, ExceptionOfAHandlerIsShownAndStops) {
    QMainWindow window;
    CCommandRegistry registry(&window);
    RecordingMessageService messages;
    registry.Register(CommandSpec{
        .id = 9, .text = "Nine", .handler = [] { throw std::runtime_error("it broke"); }});
    // True means the command was allowed to run, not that its handler succeeded.
    EXPECT_TRUE(registry.Execute(9));
    ASSERT_EQ(messages.Texts().size(), 1u);
    EXPECT_EQ(messages.Texts()[0], "it broke");
}

TEST(CommandRegistryTest, CheckMarkFollowsRule) {
    QMainWindow window;
    CCommandRegistry registry(&window);
    bool on = false;
    registry.Register(CommandSpec{.id = 5,
                                  .text = "Five",
                                  .handler = [&] { on = !on; },
                                  .update =
                                      [&] {
                                          return CommandState{true, on};
                                      },
                                  .checkable = true});
    EXPECT_FALSE(registry.Action(5)->isChecked());
    registry.Execute(5);
    // The handler flips only the local flag; the mark is read after the rule has been asked again.
    registry.UpdateAll();
    EXPECT_TRUE(registry.Action(5)->isChecked());
}

}  // namespace
