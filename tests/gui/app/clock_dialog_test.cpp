// The JTAG clock dialog's frequency field: what the field shows, what its spin steps give and
// what OK takes from typed text.
#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <optional>

#include "app/probe_dialogs.h"
#include "base/string_table.h"
#include "engine/probe/clock_table.h"
#include "engine/probe/jtag_clock_presenter.h"
#include "gui/modal.h"

namespace {

// Drives the JTAG clock dialog through a table of cases, each giving the stored clock, the text
// typed, the spin steps and the results expected. The case's clock goes into a ClockState, a
// presenter is initialised on it, and the dialog runs on that presenter while a scripted answer
// works its widgets. What the field shows and what OK stores are checked apart, since the field
// may hold a number outside the range. A last test reads the dialog's labels.
struct FieldCase {
    const char* name;
    std::uint32_t linkKhz;  // the probe link's low-speed clock when the dialog opens
    const char* shown;      // the field then
    const char* typed;      // typed over it (null: left as shown)
    int steps;              // spin steps after typing: up when positive, down when negative
    const char* after;      // the field after the steps
    std::uint32_t chosen;   // the low-speed clock OK gives
};

class ClockDialogTest : public ::testing::TestWithParam<FieldCase> {};

TEST_P(ClockDialogTest, FieldFollowsTheDialogsOwnRules) {
    const FieldCase& c = GetParam();
    SetLanguage(Language::English);
    ClockState clock;
    clock.table = BuiltInClockList();
    // The frequency field is enabled when the low-speed line is selected, which this mode brings
    // about.
    clock.mode = kClockModeLowSpeed;
    clock.lowSpeedKhz = c.linkKhz;
    JtagClockPresenter presenter(clock);
    presenter.Init();
    std::string shown;
    std::string after;
    bool enabled = false;
    ModalAnswers answers;
    answers.Then("jtagClock", [&](QDialog& d) {
        auto* field = d.findChild<QLineEdit*>("1032");
        shown = field->text().toStdString();
        enabled = field->isEnabled();
        // Null and "" differ: null leaves the shown text alone, "" clears the field and types
        // nothing, so OK gets an empty field.
        if (c.typed) {
            field->clear();
            // Sent as key presses, so the field can turn characters away: "12ab" leaves "12".
            QTest::keyClicks(field, QString::fromLatin1(c.typed));
        }
        // The sign picks the button and the size the number of clicks. From 623, three steps up
        // reach 624 and stay there.
        for (int k = 0; k < std::abs(c.steps); ++k)
            d.findChild<QToolButton*>(c.steps > 0 ? "up" : "down")->click();
        after = field->text().toStdString();
        d.findChild<QPushButton*>("1")->click();
    });
    ASSERT_TRUE(RunJtagClockDialog(presenter, nullptr));
    EXPECT_TRUE(enabled) << "the low-speed line is selected";
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(after, c.after);
    EXPECT_EQ(presenter.ChosenLowSpeedKhz(), c.chosen);
}

// OK limits the clock to 2-624 without rewriting the field: "700" stays visible but gives 624, "1"
// gives 2. Stepping down from 700 goes to 699, not straight to 624, and OK still gives 624.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClockDialogTest,
    ::testing::Values(FieldCase{"TenAsStored", 10, "10", nullptr, 0, "10", 10},
                      FieldCase{"ThousandShownAsItIs", 1000, "1000", nullptr, 0, "1000", 624},
                      FieldCase{"AboveThousandShowsThousand", 1500, "1000", nullptr, 0, "1000",
                                624},
                      FieldCase{"TypedAboveTheRangeGivesTheTop", 10, "10", "700", 0, "700", 624},
                      FieldCase{"TypedBelowTheRangeGivesTheBottom", 10, "10", "1", 0, "1", 2},
                      FieldCase{"ClearedGivesTheBottom", 10, "10", "", 0, "", 2},
                      FieldCase{"LettersAreNotTaken", 10, "10", "12ab", 0, "12", 12},
                      FieldCase{"StepUpStopsAtTheTop", 10, "10", "623", 3, "624", 624},
                      FieldCase{"StepDownStopsAtTheBottom", 10, "10", "3", -3, "2", 2},
                      FieldCase{"StepDownFromAboveTheTop", 10, "10", "700", -1, "699", 624},
                      FieldCase{"StepUpAboveTheTopStays", 10, "10", "700", 1, "700", 624},
                      FieldCase{"StepUpFromFiveThousand", 10, "10", "5000", 1, "4095", 624}),
    [](const auto& info) { return info.param.name; });

TEST(ClockDialogTexts, LabelsStateTheChoiceAndTheRange) {
    SetLanguage(Language::English);
    ClockState clock;
    clock.table = BuiltInClockList();
    JtagClockPresenter presenter(clock);
    presenter.Init();
    QStringList labels;
    ModalAnswers answers;
    answers.Then("jtagClock", [&](QDialog& d) {
        // Collected while the dialog is open; the run returns false because it is rejected.
        for (QLabel* label : d.findChildren<QLabel*>()) labels << label->text();
        d.reject();
    });
    EXPECT_FALSE(RunJtagClockDialog(presenter, nullptr));
    EXPECT_TRUE(labels.contains("Select Clock:")) << labels.join('|').toStdString();
    EXPECT_TRUE(labels.contains("Low-speed Clock Frequency (2-624KHz):"));
    EXPECT_TRUE(labels.contains("KHz"));
}

}  // namespace
