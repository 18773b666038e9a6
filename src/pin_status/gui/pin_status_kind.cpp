/*
 * Makes the pin status list window available to the program as a document kind: it describes the
 * window's commands to the registry, extends the main menu and creates the frame with its host.
 * The command ids come from the toolbar and menu-only arrays, so a command added to either is
 * registered without a change here.
 */
#include "pin_status/gui/pin_status_kind.h"

#include <QKeySequence>

#include <memory>

#include "app/app_strings.h"
#include "app/command_hub.h"
#include "app/command_registry.h"
#include "app/qt_text.h"
#include "app/tarvis_app.h"
#include "pin_status/gui/app_port_list_host.h"
#include "pin_status/gui/pin_status_commands.h"
#include "pin_status/gui/port_list_frame.h"

namespace {

constexpr int kIdsMenuPinStatusList = 1200400;

// The pin status list window as a document kind of the program.
class CPinStatusListKind : public CDocumentKind {
public:
    DocumentKindId Id() const override { return DocumentKindId::PinStatusList; }

    void RegisterCommands(CCommandRegistry& registry, CTarvisApp&) override {
        std::vector<int> ids(std::begin(kPinStatusToolbar), std::end(kPinStatusToolbar));
        ids.insert(ids.end(), std::begin(kPinStatusMenuOnly), std::end(kPinStatusMenuOnly));
        for (int id : ids) {
            CommandSpec spec;
            spec.id = id;
            // Each command needs two strings: the menu text at the base plus its id, and the tip
            // at the id itself.
            spec.text = Text(kIdsMenuEntryBase + id);
            // Only the text before the first line break becomes the status tip.
            spec.statusTip = Text(id).section('\n', 0, 0);
            if (id == kCmdSample)
                spec.key = QKeySequence(Qt::Key_F5);
            if (id == kCmdExtest)
                spec.key = QKeySequence(Qt::CTRL | Qt::Key_F5);
            // No handler: the active pin status list window runs them.
            registry.Register(spec);
        }
    }

    // The main menu with "Pin Status List" (SAMPLE, EXTEST) after "Project" and the CSV
    // export in "File" after the list window's entry.
    std::vector<CMenuSpec> MenuBar() const override {
        std::vector<CMenuSpec> menus = MainMenuBar();
        for (auto it = menus.begin(); it != menus.end(); ++it) {
            if (it->titleStringId == kIdsMenuFile) {
                auto& entries = it->commands;
                auto at = std::find(entries.begin(), entries.end(), kCmdOpenPinStatusList);
                // If File lacks the list window's entry, the export goes to the end of the menu;
                // at + 1 is formed only for an entry that was found.
                entries.insert(at == entries.end() ? at : at + 1, kCmdSaveCsv);
            }
        }
        // "Project" is found by position, as the first menu that is not File. With File first and
        // Project second, the new menu lands at index 2.
        const auto project = std::find_if(menus.begin(), menus.end(), [](const CMenuSpec& m) {
            return m.titleStringId != kIdsMenuFile;
        });
        menus.insert(project == menus.end() ? project : project + 1,
                     CMenuSpec{kIdsMenuPinStatusList, {kCmdSample, kCmdExtest}, {}});
        return menus;
    }

    CDocumentFrame* CreateFrame(CTarvisApp& app, const std::string&) override {
        // The host passes into the frame's ownership, and the kind keeps no pointer to either.
        return new CPortListFrame(*this, std::make_unique<CAppPortListHost>(app));
    }
};

}  // namespace

std::unique_ptr<CDocumentKind> MakePinStatusListKind() {
    return std::make_unique<CPinStatusListKind>();
}

KELMORA_DOCUMENT_KIND(CPinStatusListKind);
