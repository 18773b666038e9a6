#pragma once

#include <QIcon>
#include <QKeySequence>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <vector>

class CCommandTarget;
class QAction;
class QMenu;
class QTimer;
class QToolBar;
class QWidget;

// What a command's update rule reports.
struct CommandState {
    bool enabled = true;
    std::optional<bool> checked;  // set: the command shows a check mark in that state
};

using CommandHandler = std::function<void()>;
using UpdateRule = std::function<CommandState()>;

struct CommandSpec {
    int id = 0;
    // Menu text. A tab followed by a key name shows that key beside the entry without binding it.
    QString text{};
    // The key bound to the command. Every key is bound to one command only.
    QKeySequence key{};
    QString statusTip{};
    CommandHandler handler{};
    UpdateRule update{};  // none: always enabled
    bool checkable = false;
    QIcon icon{};  // shown on toolbars
};

// The program's commands by id: one QAction and one update rule per id. Menus, toolbars,
// context menus and scripts all reach a command through its id. Update rules run when a
// watched menu is about to show, on idle for watched toolbars (and after every command),
// and again just before a command runs, so a stale enabled state never runs a command. Keys
// follow their commands' rules at the moment they are pressed.
//
// Handlers run on the UI thread; an exception leaving one is shown as an error message and
// goes no further.
class CCommandRegistry : public QObject {
    Q_OBJECT
public:
    // Key bindings are attached to shortcutOwner (the main window), so they work whether or
    // not a menu holds the action.
    explicit CCommandRegistry(QWidget* shortcutOwner);
    ~CCommandRegistry() override;

    // Throws std::logic_error when the id is registered already or the key is bound to
    // another command. A command without handler is routed: only the active target (see
    // SetRouter) runs it; several windows may register the same routed command with the same
    // text and key, and get the one action.
    QAction* Register(const CommandSpec& spec);
    // The window asked first for every command (the active document frame); may return null.
    void SetRouter(std::function<CCommandTarget*()> activeTarget);
    // While held returns true, no command runs (a probe command is waiting for its answer).
    void SetHold(std::function<bool()> held);
    bool Has(int id) const;
    // The command's action; nullptr for an unknown id.
    QAction* Action(int id) const;
    // The update rule's state; disabled for an unknown id.
    CommandState State(int id) const;
    // Runs the command when its rule enables it. False when unknown or disabled.
    bool Execute(int id);
    // Every registered id, ascending.
    std::vector<int> Ids() const;
    // The command bound to a key, 0 when none.
    int CommandOfKey(const QKeySequence& key) const;

    // Applies the update rules to the actions.
    void Update(int id);
    void UpdateAll();
    void UpdateMenu(QMenu* menu);
    // Runs UpdateAll soon (once, however often it is asked).
    void ScheduleUpdate();

    // The menu's entries follow their rules whenever it is about to show (submenus too).
    void WatchMenu(QMenu* menu);
    // The toolbar's buttons follow their rules on idle.
    void WatchToolBar(QToolBar* toolbar);
    // Adds the commands to menu in order; 0 adds a separator. Unknown ids are skipped.
    void AddToMenu(QMenu* menu, const std::vector<int>& ids);
    void AddToToolBar(QToolBar* toolbar, const std::vector<int>& ids);
    // A popup menu of the commands, updated before it is returned.
    QMenu* BuildMenu(const std::vector<int>& ids, QWidget* parent);

protected:
    // Just before a key is matched to its action, the keyed commands follow their rules.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Entry {
        QAction* action = nullptr;
        CommandHandler handler{};
        UpdateRule update;
    };
    void Run(int id);
    CCommandTarget* Target(int id) const;
    void Apply(const Entry& entry) const;

    QWidget* m_owner;
    std::function<CCommandTarget*()> m_router;
    std::function<bool()> m_held;
    std::map<int, Entry> m_entries;
    std::map<QString, int> m_keys;  // portable key text -> command id
    std::vector<QToolBar*> m_toolbars;
    QTimer* m_idle;
    bool m_updatePending = false;
};
