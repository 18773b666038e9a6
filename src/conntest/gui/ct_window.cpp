/*
 * Puts a toolbar and a list view over one document and routes the actions' commands through a
 * single gate. A triggered action calls RunCommand, which asks IsEnabled, hands the work to the
 * document or to a helper with a dialog, then refreshes the enabled state of the actions. The view
 * reports back through hooks: a changed cell refreshes the actions, a changed title goes out as
 * TitleChanged. The helpers use the document's test mostly without a null check, so they must be
 * reached through RunCommand. The view must exist before IsEnabled is called, and must die before
 * the document.
 */
#include "conntest/gui/ct_window.h"

#include <QAction>
#include <QDialog>
#include <QPainter>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>
#include <utility>

#include "app/app_settings.h"
#include "base/messages.h"
#include "base/string_table.h"
#include "base/strings.h"
#include "conntest/connection_test.h"
#include "conntest/ct_ids.h"
#include "conntest/gui/busy_dialog.h"
#include "conntest/gui/ct_commands.h"
#include "conntest/gui/ct_view.h"
#include "conntest/gui/group_manager_dialog.h"
#include "conntest/gui/pin_list_dialog.h"
#include "pin_status/port_list.h"
#include "project/project.h"

namespace {

constexpr int kIdsLoadDeletesUpdates = 2062;
constexpr int kIdsLoadingNetList = 1369000;
constexpr int kIdsOutputWarning = 2057;

// The path with the extension appended unless it ends in it already (case ignored).
std::string WithExtension(const std::string& path, const char* ext) {
    // A dot counts only after the last slash or backslash, so a dotted folder is not taken for an
    // extension. With ".kxn", "nets.v2/board" becomes "nets.v2/board.kxn" and "board.KXN" stays as
    // it is, while "board.txt" becomes "board.txt.kxn" because a different extension is kept, not
    // replaced.
    const std::size_t dot = path.rfind('.');
    const std::size_t slash = path.find_last_of("/\\");
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash) &&
        EqualsNoCase(path.substr(dot), ext))
        return path;
    return path + ext;
}

// A toolbar glyph: a short text on a rounded tile.
QIcon GlyphIcon(const QString& glyph, const QColor& color) {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(color);
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRectF(1, 1, 30, 30), 6, 6);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setBold(true);
    // Three letters such as "CSV" need the smaller font to fit the 30 pixel tile; one or two
    // letters get 15 pixels.
    font.setPixelSize(glyph.size() > 2 ? 11 : 15);
    painter.setFont(font);
    painter.drawText(QRect(0, 0, 32, 32), Qt::AlignCenter, glyph);
    return QIcon(pixmap);
}

// Colours group the commands: one for editing nets, one for how values and names are shown, one
// for whatever runs or fills the test. An id without a case gets an empty icon and so shows its
// text alone.
QIcon IconOf(int id, const QStyle& style) {
    const QColor nets(70, 110, 170), values(120, 90, 160), run(40, 140, 70);
    switch (id) {
        case kCmdCtOpenNetList:
            return style.standardIcon(QStyle::SP_DialogOpenButton);
        case kCmdCtSaveNetList:
            return style.standardIcon(QStyle::SP_DialogSaveButton);
        case kCmdCtSaveResults:
            return GlyphIcon("CSV", QColor(90, 90, 90));
        case kCmdCtAddNet:
            return GlyphIcon("+N", nets);
        case kCmdCtDeleteNet:
            return GlyphIcon("-N", nets);
        case kCmdCtMoveNetUp:
            return GlyphIcon("\u2191", nets);
        case kCmdCtMoveNetDown:
            return GlyphIcon("\u2193", nets);
        case kCmdCtBinary:
            return GlyphIcon("01", values);
        case kCmdCtHex:
            return GlyphIcon("0H", values);
        case kCmdCtShowPortNames:
            return GlyphIcon("Po", values);
        case kCmdCtShowPinNames:
            return GlyphIcon("Pi", values);
        case kCmdCtCreatePatterns:
            return GlyphIcon("A", run);
        case kCmdCtLearnExpectedValues:
            return GlyphIcon("L", run);
        case kCmdCtConnectionTest:
            return GlyphIcon("\u25B6", run);
        default:
            return {};
    }
}

}  // namespace

CConnectionTestWindow::CConnectionTestWindow(IConnectionTestWindowHost& host, QWidget* parent)
    : QWidget(parent), m_host(host), m_doc(host), m_toolBar(new QToolBar(this)), m_view(nullptr) {
    // The context menu's table is the source of all actions, and a 0 in it stands for no command.
    // An id missing here has no action, so HandlesCommand denies it and the toolbar loop below
    // cannot use it.
    for (int id : kCtContextMenu) {
        if (id == 0)
            continue;
        auto* action = new QAction(IconOf(id, *style()), CtMenuText(id), this);
        action->setStatusTip(CtPrompt(id));
        action->setToolTip(CtTooltip(id));
        action->setObjectName(QString::number(id));
        // The id is captured by value because the loop variable is gone by the time the action
        // fires.
        connect(action, &QAction::triggered, this, [this, id] { RunCommand(id); });
        m_actions[id] = action;
    }
    CConnectionTestView::Hooks hooks;
    hooks.action = [this](int id) { return Action(id); };
    hooks.dropText = [this] { return m_host.DropText(); };
    hooks.titleChanged = [this](const std::string& title) {
        setWindowTitle(QString::fromStdString(title));
        Q_EMIT TitleChanged(windowTitle());
    };
    // The view may report a cell while its own constructor runs, when m_view is still null, and
    // IsEnabled reads the cell through m_view. The check also covers the view's destruction.
    hooks.cellChanged = [this] {
        if (m_view)
            UpdateActions();
    };
    m_view = new CConnectionTestView(m_doc, hooks, this);
    m_toolBar->setIconSize(QSize(16, 16));
    m_toolBar->setMovable(false);
    for (int id : kCtToolbar) {
        if (id == 0) {
            m_toolBar->addSeparator();
        } else {
            // at() throws for an id that is not in the context menu's table, so a new toolbar
            // command has to be added there too.
            m_toolBar->addAction(m_actions.at(id));
        }
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_toolBar);
    layout->addWidget(m_view);
    // The document starts once the view and its hooks are in place. UpdateActions comes last
    // because the enabling rules read the test and the row count that the document has by then.
    m_doc.OnNewDocument();
    m_doc.SetTitle();
    UpdateActions();
}

CConnectionTestWindow::~CConnectionTestWindow() {
    // The document closes while the view is still alive. The exchange then clears m_view before
    // the delete, so a cellChanged call from the dying view no longer leads to UpdateActions.
    m_doc.OnCloseDocument();
    // The view reaches the document until it is gone: it goes before the document does,
    // not with the other children after the members.
    delete std::exchange(m_view, nullptr);
}

QAction* CConnectionTestWindow::Action(int id) const {
    const auto it = m_actions.find(id);
    return it == m_actions.end() ? nullptr : it->second;
}

bool CConnectionTestWindow::HandlesCommand(int id) const {
    return m_actions.count(id) != 0;
}

// The rules are worked out afresh from the document and the remembered cell at each call; nothing
// is cached. With 5 rows, rows 0 to 4 are inRows, while -1 and 5 are noneOrAll, the exact
// opposite.
bool CConnectionTestWindow::IsEnabled(int id) const {
    const bool hasTest = m_doc.GetConnectionTest() != nullptr;
    const int rows = m_doc.GetRowCount();
    const int row = m_view->GetCurSel();
    const int column = m_view->GetCurColumn();
    const bool inRows = row >= 0 && row < rows;
    const bool noneOrAll = row < 0 || row >= rows;
    switch (id) {
        case kCmdCtOpenNetList:
            return hasTest;
        case kCmdCtSaveNetList:
        case kCmdCtSaveResults:
            return hasTest && rows > 0;
        case kCmdCtConnectionTest:
            // Without a row under the selection the command is open as soon as there are rows;
            // with one, the document decides for that row. Learning and pattern creation follow
            // the same pattern.
            return rows > 0 && (noneOrAll || m_doc.CanRunConnectionTest(row));
        case kCmdCtLearnExpectedValues:
            return rows > 0 && (noneOrAll || m_doc.CanLearnExpectedValues(row));
        case kCmdCtCreatePatterns:
            return rows > 0 && (noneOrAll || m_doc.CanCreateOutputPatternsAutomatically(row));
        case kCmdCtAddNet:
            return hasTest;
        case kCmdCtDeleteNet:
        case kCmdCtAddOutputPattern:
        case kCmdCtDeleteOutputPattern:
            return rows > 0 && inRows;
        case kCmdCtMoveNetUp:
            // Row 0 has nothing above it, so it is ruled out before the document is asked.
            return rows > 0 && row >= 1 && row < rows && m_doc.CanMoveNetUp(row);
        case kCmdCtMoveNetDown:
            return rows > 0 && inRows && m_doc.CanMoveNetDown(row);
        case kCmdCtEditOutputPinList:
        case kCmdCtEditInputPinList:
            return rows > 0 && inRows && m_doc.CanEditPinList(row);
        case kCmdCtHex:
            // Unlike the net commands, the display commands pass the cell on without a range
            // check. The document's four Can methods for them must therefore cope with -1 and with
            // a row past the end.
            return rows > 0 && m_doc.CanDisplayHex(row, column);
        case kCmdCtBinary:
            return rows > 0 && m_doc.CanDisplayBinary(row, column);
        case kCmdCtShowPortNames:
            return rows > 0 && m_doc.CanShowPortNames(row, column);
        case kCmdCtShowPinNames:
            return rows > 0 && m_doc.CanShowPinNames(row, column);
        // Groups are built from the project's ports, so the command needs a project whose port
        // list exists and is not empty.
        case kCmdCtGroups: {
            const auto project = m_host.Project();
            return hasTest && project && project->GetAllPortsList() &&
                   !project->GetAllPortsList()->GetPorts().empty();
        }
        default:
            return false;
    }
}

void CConnectionTestWindow::UpdateActions() {
    for (const auto& [id, action] : m_actions) action->setEnabled(IsEnabled(id));
}

// The rules are checked again here because a caller may come with any id, and the actions' state
// may be older than the document's. This check is also what guarantees a test to the net list and
// results helpers. True means the command was started, even if the user then cancelled its dialog.
bool CConnectionTestWindow::RunCommand(int id) {
    if (!IsEnabled(id))
        return false;
    switch (id) {
        case kCmdCtOpenNetList:
            OpenNetList();
            break;
        case kCmdCtSaveNetList:
            SaveNetList();
            break;
        case kCmdCtSaveResults:
            SaveResults();
            break;
        case kCmdCtConnectionTest:
            // Both this command and learning ask for the output warning first; any answer but Ok
            // leaves the document untouched.
            if (ConfirmOutput())
                m_doc.RunConnectionTest();
            break;
        case kCmdCtLearnExpectedValues:
            if (ConfirmOutput())
                m_doc.LearnExpectedValues();
            break;
        case kCmdCtAddNet:
            m_doc.AddNet();
            break;
        case kCmdCtDeleteNet:
            m_doc.DeleteNet();
            break;
        case kCmdCtMoveNetUp:
            m_doc.MoveNetUp();
            break;
        case kCmdCtMoveNetDown:
            m_doc.MoveNetDown();
            break;
        case kCmdCtEditOutputPinList:
        case kCmdCtEditInputPinList:
            EditPinList(id == kCmdCtEditOutputPinList);
            break;
        case kCmdCtAddOutputPattern:
            m_doc.AddOutputPattern();
            break;
        case kCmdCtDeleteOutputPattern:
            m_doc.DeleteOutputPattern();
            break;
        case kCmdCtCreatePatterns:
            m_doc.CreateOutputPatternsAutomatically();
            break;
        case kCmdCtHex:
            m_doc.DisplayHex();
            break;
        case kCmdCtBinary:
            m_doc.DisplayBinary();
            break;
        case kCmdCtShowPortNames:
        case kCmdCtShowPinNames:
            // The argument is 1 for pin names and 0 for port names, the same coding the dialogs
            // use for their name priority.
            m_doc.ShowNames(id == kCmdCtShowPinNames ? 1 : 0);
            break;
        case kCmdCtGroups:
            EditGroups();
            break;
        default:
            return false;
    }
    // Commands can change rows, order or display mode, on which the rules depend, so every action
    // is checked again, not just the one that ran.
    UpdateActions();
    return true;
}

// With a hook the dialog is shown without its own event loop, and the hook must accept or reject
// it before returning, since result() is read straight after.
int CConnectionTestWindow::Exec(QDialog& dialog) {
    if (m_dialogHook) {
        dialog.show();
        m_dialogHook(dialog);
        return dialog.result();
    }
    return dialog.exec();
}

// The chosen path decides between three outcomes: reload this test from its own file, show another
// test that already uses the file, or load a new list. The tree is refreshed in each case, but not
// after Cancel.
void CConnectionTestWindow::OpenNetList() {
    const auto test = m_doc.GetConnectionTest();
    const auto chosen = m_host.PromptNetList(true, test->GetNetListPath());
    if (!chosen)
        return;
    const std::string path = WithExtension(*chosen, ".kxn");
    // Asks only if there is something to lose: a test without changes, or with no rows, is
    // reloaded without a question.
    const auto mayDiscard = [&] {
        if (!test->IsDataUpdated() || m_doc.GetRowCount() == 0)
            return true;
        return Messages().Show(LoadString(kIdsLoadDeletesUpdates), MessageKind::Question,
                               MessageButtons::OkCancel, MessageAnswer::Ok) == MessageAnswer::Ok;
    };
    const std::string stored = test->GetStoredNetListPath();
    const auto project = m_host.Project();
    // The busy dialog lives as long as this lambda's scope, so it is gone before the tree is
    // refreshed.
    const auto reload = [&] {
        const CBusyDialog busy(this, CtText(kIdsLoadingNetList), m_busyClock);
        m_doc.ReloadNetList(path);
    };
    // This comparison must come before the search below, which also walks the project's tests and
    // could find this one and merely show it instead of reloading it.
    if (EqualsNoCase(path, stored)) {
        if (mayDiscard())
            reload();
        m_host.RefreshTree();
        return;
    }
    if (project) {
        for (const auto& other : project->GetConnectionTests()) {
            // Both the current and the stored path count, so a file is not opened twice when a
            // test's two paths differ.
            if (EqualsNoCase(other->GetNetListPath(), path) ||
                EqualsNoCase(other->GetStoredNetListPath(), path)) {
                m_host.ShowTest(other);
                m_host.RefreshTree();
                return;
            }
        }
    }
    // A test with no stored file takes the list into itself. One that has a file keeps its
    // contents, and the project gets a new test for the path; nothing is discarded then, so no
    // question is asked.
    if (stored.empty()) {
        if (mayDiscard())
            reload();
    } else {
        const CBusyDialog busy(this, CtText(kIdsLoadingNetList), m_busyClock);
        // If the project refuses the path, this window keeps showing its present test.
        if (project && project->AddConnectionTest(path)) {
            if (const auto added = project->FindConnectionTestByPath(path))
                m_host.ShowTest(added);
        }
    }
    m_host.RefreshTree();
}

void CConnectionTestWindow::SaveNetList() {
    const auto test = m_doc.GetConnectionTest();
    const auto chosen = m_host.PromptNetList(false, test->GetNetListPath());
    if (!chosen)
        return;
    m_doc.SaveNetList(WithExtension(*chosen, ".kxn"));
    m_host.RefreshTree();
}

void CConnectionTestWindow::SaveResults() {
    const auto test = m_doc.GetConnectionTest();
    const auto chosen = m_host.PromptResults(test->GetResultPath());
    if (!chosen)
        return;
    m_doc.SaveResults(WithExtension(*chosen, ".csv"));
}

bool CConnectionTestWindow::ConfirmOutput() {
    return Messages().ShowSuppressible(AppSettings::kOutputWarning, LoadString(kIdsOutputWarning),
                                       MessageKind::Information, MessageButtons::OkCancel,
                                       MessageAnswer::Ok) == MessageAnswer::Ok;
}

// Picks the name style the dialog opens with: from the first signal already in the list, else from
// the output pin list's display mode, or from the test's mode for inputs.
void CConnectionTestWindow::EditPinList(bool forOutput) {
    const auto test = m_doc.GetConnectionTest();
    const SignalPtrList current = m_doc.GetPinListSignalsOfRow(forOutput);
    const SignalPtrList offered = m_doc.GetPinListSignals(forOutput);
    int priority = -1;
    if (!current.empty()) {
        priority = static_cast<std::int32_t>(current.front()->GetReserved());
    } else if (forOutput) {
        if (const CNetElementList* list = m_doc.GetOutputPinList())
            priority = list->m_displayMode;
    } else {
        priority = test->GetNameDisplayMode();
    }
    CEditPinListDialog dialog(current, this);
    // Reduces the mode to the dialog's two choices: 0 and -1 (nothing found) give port names, and
    // any other number, say 2, gives 1.
    dialog.SetNamePriority(priority != 0 && priority != -1 ? 1 : 0);
    dialog.SetCandidateSignals(offered);
    if (Exec(dialog) != QDialog::Accepted)
        return;
    // The pin list is fetched again after the modal dialog instead of keeping the earlier pointer.
    // Its mode is set first, so SetPinListFromDialog already meets the new one.
    if (forOutput)
        if (CNetElementList* list = m_doc.GetOutputPinList())
            list->m_displayMode = dialog.NamePriority();
    m_doc.SetPinListFromDialog(forOutput, dialog.GetChosenSignals(), dialog.NamePriority());
}

void CConnectionTestWindow::EditGroups() {
    const auto test = m_doc.GetConnectionTest();
    const auto project = m_host.Project();
    if (!test || !project)
        return;
    CCTGroupManagerDialog dialog(test->GetGroupDefinitions(), *project, this);
    dialog.SetNamePriority(test->GetNameDisplayMode());
    // The hook is passed on because the group dialog opens a further dialog of its own.
    dialog.SetDialogHook(m_dialogHook);
    Exec(dialog);
    // The dialog changes the test's table in place, so the rebuild does not depend on how it was
    // closed; the flag tells whether any entry changed.
    m_doc.RebuildAfterGroupEdit(dialog.IsChanged());
}
