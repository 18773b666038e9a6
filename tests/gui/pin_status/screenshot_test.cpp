/*
 * Renders the port list window with realistic content and saves a picture of it in each language.
 * Each pass builds a new window, fills it, runs EXTEST and saves the image.
 */
#include <QApplication>

#include "base/string_table.h"
#include "gui/screenshot.h"
#include "pin_status/gui/pin_status_commands.h"
#include "pin_status/port_list_doc.h"
#include "window_fixture.h"

namespace {

// 40 rows (the CPLD's, the buffer's and some SRAM pins) and two groups, one in each
// notation, after an EXTEST that drove some pins and changed rows, in both languages.
TEST_F(PinStatusWindowTest, Screenshots) {
    for (const auto& [language, suffix] :
         {std::pair{Language::English, "en"}, std::pair{Language::Japanese, "ja"}}) {
        SCOPED_TRACE(suffix);
        // Set before the window is built, so that texts loaded during construction are in this
        // language.
        SetLanguage(language);
        frame.reset();
        auto made = std::make_unique<WindowTestHost>(project.Devices(), *engine);
        // The window takes ownership of the host, so the plain pointer must be taken before the
        // move.
        host = made.get();
        frame = std::make_unique<CPortListFrame>(kind, std::move(made));
        PortPtrList ports = project.AllPorts();
        // The minimum keeps a shorter list from being padded with null ports.
        ports.resize(std::min<std::size_t>(ports.size(), 40));
        for (const auto& port : ports) port->SetInputValue(kPinLow);
        Show(ports);
        frame->Document().AddGroup("DATA",
                                   {Port(0, "IO(0)"), Port(0, "IO(1)"), Port(0, "IO(2)"),
                                    Port(0, "IO(3)"), Port(0, "IO(4)")},
                                   kGroupHex);
        frame->Document().AddGroup(
            "ADDR", {Port(1, "Y(3)"), Port(1, "Y(2)"), Port(1, "Y(1)"), Port(1, "Y(0)")},
            kGroupBinary);
        // Some pins driven: the buffer's outputs and five CPLD pins.
        for (int i = 0; i < 8; ++i) {
            const auto port = Port(1, "Y(" + std::to_string(i) + ")");
            port->SetChecked(true);
            // Drives Y(0), Y(3) and Y(6) high and the others low.
            port->SetOutputValue(i % 3 == 0 ? kPinHigh : kPinLow);
        }
        for (int i = 0; i < 5; ++i) {
            const auto port = Port(0, "IO(" + std::to_string(i) + ")");
            port->SetChecked(true);
            port->SetDirection(1);
            port->SetOutputValue(i % 2 == 0 ? kPinHigh : kPinLow);
        }
        // The ports were changed directly, so the table is told to reread them.
        frame->Document().RefreshValues();
        ASSERT_TRUE(frame->Execute(kCmdExtest));
        // 40 ports and two groups.
        ASSERT_EQ(frame->Document().GetSignalCount(), 42);
        frame->resize(1200, 900);
        frame->show();
        SettleWindow(*frame);
        EXPECT_FALSE(SaveScreenshot(*frame, "pin_status").isEmpty());
    }
    // The language is global and would otherwise stay Japanese for later tests.
    SetLanguage(Language::English);
}

}  // namespace
