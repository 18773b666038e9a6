/*
 * Keeps one QAction per command id and decides when that action is enabled and checked. State asks
 * the active target first, the entry's rule next and the presence of a handler last, and Apply
 * copies the answer to the action. Clicks and keys arrive through the action's triggered signal,
 * direct calls through Execute, and both end in Run, which checks the state again before it calls
 * the target or the handler. Menus and toolbars hold the same actions, so one Apply shows in all
 * of them.
 */
#include "app/command_registry.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QTimer>
#include <QToolBar>
#include <QWidget>

#include <exception>
#include <stdexcept>
#include <string>

#include "app/command_target.h"
#include "base/messages.h"

namespace {

// How often idle toolbars are brought up to date while nothing else asks for it.
constexpr int kIdleIntervalMs = 250;

}  // namespace

CCommandRegistry::CCommandRegistry(QWidget* shortcutOwner)
    : QObject(shortcutOwner), m_owner(shortcutOwner), m_idle(new QTimer(this)) {
    m_idle->setInterval(kIdleIntervalMs);
    // Toolbars stay visible, so unlike menus they have no opening moment to refresh at and are
    // polled. Separators carry no data and are skipped.
    connect(m_idle, &QTimer::timeout, this, [this] {
        for (QToolBar* toolbar : m_toolbars)
            for (QAction* action : toolbar->actions())
                if (action->data().isValid())
                    Update(action->data().toInt());
    });
    m_idle->start();
    qApp->installEventFilter(this);
}

CCommandRegistry::~CCommandRegistry() = default;

bool CCommandRegistry::eventFilter(QObject* watched, QEvent* event) {
    // The shortcut map skips disabled actions: a key whose command became enabled outside
    // any command (a connect at start-up, a script) must not wait for a menu to open.
    if (event->type() == QEvent::ShortcutOverride)
        for (const auto& [key, id] : m_keys) Update(id);
    return QObject::eventFilter(watched, event);
}

QAction* CCommandRegistry::Register(const CommandSpec& spec) {
    if (const auto it = m_entries.find(spec.id); it != m_entries.end()) {
        QAction* action = it->second.action;
        // Two routed registrations with the same key share the first action; the second spec's
        // text, icon and update rule are ignored. A handler on either side or a different key
        // makes it an error.
        if (!spec.handler && !it->second.handler && action->shortcut() == spec.key)
            return action;
        throw std::logic_error("command " + std::to_string(spec.id) + " is registered twice");
    }
    const QString keyText = spec.key.toString(QKeySequence::PortableText);
    if (!spec.key.isEmpty()) {
        const auto bound = m_keys.find(keyText);
        if (bound != m_keys.end())
            throw std::logic_error("key " + keyText.toStdString() + " of command " +
                                   std::to_string(spec.id) + " is bound to command " +
                                   std::to_string(bound->second));
    }
    // A menu text's key column shows only the key that runs the command.
    QString text = spec.text;
    // With Ctrl+O bound and that as its native text, "Open", tab, "Ctrl+O" is kept whole. With no
    // key bound the column differs from the empty key text, and just "Open" remains.
    if (text.section('\t', 1) != spec.key.toString(QKeySequence::NativeText))
        text = text.section('\t', 0, 0);
    auto* action = new QAction(text, this);
    action->setData(spec.id);
    action->setObjectName(QStringLiteral("command%1").arg(spec.id));
    action->setStatusTip(spec.statusTip);
    action->setCheckable(spec.checkable);
    action->setIcon(spec.icon);
    // Toolbars and tooltips show the text without its key column and mnemonic.
    QString plain = spec.text.section('\t', 0, 0);
    plain.remove('&');
    action->setIconText(plain);
    action->setToolTip(plain);
    // Texts are our own: no guessing of application menu roles from them.
    action->setMenuRole(QAction::NoRole);
    if (!spec.key.isEmpty()) {
        action->setShortcut(spec.key);
        action->setShortcutContext(Qt::WindowShortcut);
        m_owner->addAction(action);
        m_keys[keyText] = spec.id;
    }
    const int id = spec.id;
    connect(action, &QAction::triggered, this, [this, id] { Run(id); });
    m_entries[id] = Entry{action, spec.handler, spec.update};
    // The entry must be in the map first, because Apply looks it up again by id. The rule
    // therefore runs during registration and must be callable by then.
    Apply(m_entries[id]);
    return action;
}

bool CCommandRegistry::Has(int id) const {
    return m_entries.count(id) != 0;
}

QAction* CCommandRegistry::Action(int id) const {
    const auto it = m_entries.find(id);
    return it == m_entries.end() ? nullptr : it->second.action;
}

void CCommandRegistry::SetRouter(std::function<CCommandTarget*()> activeTarget) {
    m_router = std::move(activeTarget);
}

void CCommandRegistry::SetHold(std::function<bool()> held) {
    m_held = std::move(held);
}

// Null when there is no router, no active target, or the target declines the id; the callers then
// fall back on the registered entry.
CCommandTarget* CCommandRegistry::Target(int id) const {
    CCommandTarget* target = m_router ? m_router() : nullptr;
    return target && target->HandlesCommand(id) ? target : nullptr;
}

CommandState CCommandRegistry::State(int id) const {
    const auto it = m_entries.find(id);
    if (it == m_entries.end())
        return CommandState{false, {}};
    try {
        if (CCommandTarget* target = Target(id))
            return target->CommandStateOf(id);
        if (it->second.update)
            return it->second.update();
        // Without a target or a rule, the handler decides, so a routed command is disabled while
        // no target accepts it.
        return CommandState{static_cast<bool>(it->second.handler), {}};
    } catch (const std::exception&) {
        // A rule that throws a std::exception disables its command instead of letting the
        // exception out into a timer or event handler.
        return CommandState{false, {}};
    }
}

bool CCommandRegistry::Execute(int id) {
    // True means the command was handed to Run, even if its handler then failed, since Run reports
    // exceptions itself.
    if (!Has(id) || (m_held && m_held()))
        return false;
    Update(id);
    if (!State(id).enabled)
        return false;
    Run(id);
    return true;
}

std::vector<int> CCommandRegistry::Ids() const {
    std::vector<int> ids;
    for (const auto& [id, entry] : m_entries) ids.push_back(id);
    return ids;
}

int CCommandRegistry::CommandOfKey(const QKeySequence& key) const {
    const auto it = m_keys.find(key.toString(QKeySequence::PortableText));
    return it == m_keys.end() ? 0 : it->second;
}

void CCommandRegistry::Run(int id) {
    const auto it = m_entries.find(id);
    // The hold is tested here as well as in Execute, because a click or key comes straight from
    // the action's signal.
    if (it == m_entries.end() || (m_held && m_held()))
        return;
    // A key or a stale button may fire a command whose rule no longer enables it.
    if (!State(id).enabled) {
        Apply(it->second);
        return;
    }
    const CommandHandler handler = it->second.handler;
    try {
        if (CCommandTarget* target = Target(id))
            target->RunCommand(id);
        else if (handler)
            handler();
    } catch (const std::exception& e) {
        ShowError(e.what());
    } catch (...) {
        ShowError("Unexpected error.");
    }
    ScheduleUpdate();
}

void CCommandRegistry::Apply(const Entry& entry) const {
    const CommandState state = State(entry.action->data().toInt());
    entry.action->setEnabled(state.enabled);
    // With checked unset the check mark is left alone. setChecked emits toggled, not triggered, so
    // refreshing a mark doesn't run the command.
    if (state.checked) {
        entry.action->setCheckable(true);
        entry.action->setChecked(*state.checked);
    }
}

void CCommandRegistry::Update(int id) {
    const auto it = m_entries.find(id);
    if (it != m_entries.end())
        Apply(it->second);
}

void CCommandRegistry::UpdateAll() {
    // Cleared before the rules run, so that a request made by one of them queues another pass.
    m_updatePending = false;
    for (const auto& [id, entry] : m_entries) Apply(entry);
}

void CCommandRegistry::UpdateMenu(QMenu* menu) {
    for (QAction* action : menu->actions()) {
        if (action->menu())
            continue;  // a submenu updates itself when it opens
        if (action->data().isValid())
            Update(action->data().toInt());
    }
}

void CCommandRegistry::ScheduleUpdate() {
    if (m_updatePending)
        return;
    m_updatePending = true;
    QTimer::singleShot(0, this, [this] { UpdateAll(); });
}

void CCommandRegistry::WatchMenu(QMenu* menu) {
    // The entries are read at show time, but submenus are found now: one added later needs its own
    // WatchMenu call.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] { UpdateMenu(menu); });
    for (QAction* action : menu->actions())
        if (action->menu())
            WatchMenu(action->menu());
}

void CCommandRegistry::WatchToolBar(QToolBar* toolbar) {
    m_toolbars.push_back(toolbar);
    // Without this the idle timer would walk a deleted toolbar. The pointer is just compared here,
    // not followed.
    connect(toolbar, &QObject::destroyed, this,
            [this, toolbar] { std::erase(m_toolbars, toolbar); });
}

void CCommandRegistry::AddToMenu(QMenu* menu, const std::vector<int>& ids) {
    for (int id : ids) {
        if (id == 0)
            menu->addSeparator();
        else if (QAction* action = Action(id))
            menu->addAction(action);
    }
}

void CCommandRegistry::AddToToolBar(QToolBar* toolbar, const std::vector<int>& ids) {
    for (int id : ids) {
        if (id == 0)
            toolbar->addSeparator();
        else if (QAction* action = Action(id))
            toolbar->addAction(action);
    }
}

QMenu* CCommandRegistry::BuildMenu(const std::vector<int>& ids, QWidget* parent) {
    // The parent owns the menu, while the actions in it still belong to the registry and survive
    // the menu's deletion.
    auto* menu = new QMenu(parent);
    AddToMenu(menu, ids);
    UpdateMenu(menu);
    WatchMenu(menu);
    return menu;
}
