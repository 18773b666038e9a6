/*
 * Wires the commands of the window to its document: toolbar buttons and context menu entries both
 * carry a command id into Execute, which asks CommandStateOf and then calls RunCommand. RunCommand
 * does no check of its own, so whoever calls it directly must have tested the state. The selected
 * row comes from the view and is used as an index into the document's signals. A timer polls the
 * title and the button states, so changes made elsewhere show up without a notification.
 */
#include "pin_status/gui/port_list_frame.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QMenu>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>

#include "app/app_settings.h"
#include "app/app_strings.h"
#include "app/make_group_dialog.h"
#include "app/qt_text.h"
#include "app/wait_cursor.h"
#include "base/messages.h"
#include "base/string_table.h"
#include "base/strings.h"
#include "pin_status/gui/pin_status_commands.h"
#include "pin_status/gui/pin_status_icons.h"
#include "pin_status/gui/port_list_widget.h"
#include "pin_status/port_list.h"
#include "pin_status/port_list_doc.h"

namespace {

constexpr int kIdsExtestWarning = 2100;

CommandState Enabled(bool enabled) {
    CommandState state;
    state.enabled = enabled;
    return state;
}

// The tooltip of a command: the text after the prompt's line break.
QString TooltipOf(int id) {
    const QString text = Text(id);
    const int cut = text.indexOf('\n');
    // Skipping cut + 1 characters leaves out the line break itself; a text without one serves
    // whole.
    return cut < 0 ? text : text.mid(cut + 1);
}

}  // namespace

// The host is declared before the document, so it exists when the document takes its reference and
// is destroyed after it.
CPortListFrame::CPortListFrame(CDocumentKind& kind, std::unique_ptr<CPortListWindowHost> host,
                               QWidget* parent)
    : CDocumentFrame(kind, parent),
      m_host(std::move(host)),
      m_doc(std::make_unique<CPortListDoc>(*m_host)) {
    auto* body = new QWidget(this);
    m_toolbar = new QToolBar(body);
    m_toolbar->setObjectName("316");
    m_toolbar->setIconSize(QSize(16, 16));
    for (int id : kPinStatusToolbar) {
        QAction* action = m_toolbar->addAction(PinStatusCommandIcon(id), TooltipOf(id));
        action->setData(id);
        action->setToolTip(TooltipOf(id));
        action->setStatusTip(Text(id).section('\n', 0, 0));
        // The button may be up to 200 ms behind the real state, so the click goes through Execute,
        // which checks again.
        connect(action, &QAction::triggered, this, [this, id] { Execute(id); });
    }
    m_view = new CPortListView(*m_doc, *m_host, body);
    // The menu is built afresh for each request and lives on the stack; exec blocks until it
    // closes, and its actions go with it.
    m_view->onContextMenu = [this](const QPoint& global) {
        QMenu menu(this);
        for (int id : ContextCommands()) {
            if (id == 0) {
                menu.addSeparator();
                continue;
            }
            // Menu texts hold a tab before a second part; only the part in front of it is shown.
            QAction* action = menu.addAction(Text(kIdsMenuEntryBase + id).section('\t', 0, 0));
            // ContextCommands leaves out what does not fit the selection; what remains can still
            // be greyed here, such as EXTEST while sampling runs.
            action->setEnabled(CommandStateOf(id).enabled);
            connect(action, &QAction::triggered, this, [this, id] { Execute(id); });
        }
        menu.exec(global);
    };
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_toolbar);
    layout->addWidget(m_view);
    setWidget(body);
    setWindowTitle(ToQ(m_doc->GetTitle()));
    m_doc->OnNewDocument();
    m_doc->SetPortList(nullptr);
    // The document names the window; the toolbar follows the command rules on idle.
    auto* idle = new QTimer(this);
    connect(idle, &QTimer::timeout, this, [this] {
        setWindowTitle(ToQ(m_doc->GetTitle()));
        UpdateToolBar();
    });
    idle->start(200);
    UpdateToolBar();
    resize(720, 420);
}

// Left to Qt, the view would be deleted by the QWidget base destructor, after the members m_doc
// and m_host it was built on are gone. Deleting it here also takes it out of its parent, so it is
// not deleted twice.
CPortListFrame::~CPortListFrame() {
    // The view leaves the document first; a document still open closes with it.
    delete m_view;
}

// The base class decides first; a refused close must leave the document open.
void CPortListFrame::closeEvent(QCloseEvent* event) {
    CDocumentFrame::closeEvent(event);
    if (event->isAccepted())
        m_doc->OnCloseDocument();
}

bool CPortListFrame::HandlesCommand(int id) const {
    return id == kCmdCreateGroup ||
           std::find(std::begin(kPinStatusToolbar), std::end(kPinStatusToolbar), id) !=
               std::end(kPinStatusToolbar);
}

// The range test covers no selection (-1) and a row beyond the list; the cast gives null for a pin
// row, which has no notation.
bool CPortListFrame::IsGroupRowIn(int format) const {
    const int row = m_view->GetSelectedRow();
    const SignalPtrList& rows = m_doc->GetSignals();
    if (row < 0 || row >= static_cast<int>(rows.size()))
        return false;
    const auto* group = dynamic_cast<const CGroup*>(rows[static_cast<std::size_t>(row)].get());
    return group && group->GetFormat() == format;
}

CommandState CPortListFrame::CommandStateOf(int id) const {
    const int rows = m_doc->GetSignalCount();
    const int selected = m_view->GetSelectedRow();
    switch (id) {
        case kCmdSample:
            return Enabled(m_host->IsProbeConnected() && rows > 0);
        case kCmdExtest:
            return Enabled(m_host->IsProbeConnected() && rows > 0 && !m_host->IsSampling());
        case kCmdDeletePort:
        case kCmdCreateGroup:
            return Enabled(rows > 0);
        case kCmdMoveUp:
            return Enabled(rows > 0 && selected >= 1);
        case kCmdMoveDown:
            // With three rows, rows 0 and 1 can move down and row 2 cannot.
            return Enabled(rows > 0 && selected >= 0 && selected < rows - 1);
        case kCmdDisplayBinary:
            // Each notation is offered only while the group shows the other one, so a hexadecimal
            // group enables just the binary command.
            return Enabled(IsGroupRowIn(kGroupHex));
        case kCmdDisplayHex:
            return Enabled(IsGroupRowIn(kGroupBinary));
        default:
            return {};
    }
}

// The return value tells whether the command was started, not whether it succeeded: a dialog the
// user cancels still gives true.
bool CPortListFrame::Execute(int id) {
    if (!HandlesCommand(id) || !CommandStateOf(id).enabled)
        return false;
    RunCommand(id);
    return true;
}

void CPortListFrame::RunCommand(int id) {
    switch (id) {
        case kCmdSample:
            m_doc->ExecuteSample();
            break;
        case kCmdExtest:
            ConfirmAndRunExtest();
            break;
        case kCmdAddPort:
            m_doc->AddPortsByDialog();
            break;
        case kCmdDeletePort:
            m_doc->DeletePortsByDialog();
            break;
        case kCmdMoveUp:
            m_doc->MoveSignalUp();
            break;
        case kCmdMoveDown:
            m_doc->MoveSignalDown();
            break;
        case kCmdSaveCsv:
            ExportCsv();
            break;
        case kCmdDisplayBinary:
            m_doc->SetGroupFormat(m_view->GetSelectedRow(), kGroupBinary);
            break;
        case kCmdDisplayHex:
            m_doc->SetGroupFormat(m_view->GetSelectedRow(), kGroupHex);
            break;
        case kCmdCreateGroup:
            CreateGroup();
            break;
        default:
            return;
    }
    // Brings the buttons up to date at once instead of at the next timer tick.
    UpdateToolBar();
}

void CPortListFrame::ConfirmAndRunExtest() {
    // A suppressed warning answers OK at once; the choice to suppress it is kept only when
    // the user confirms.
    const MessageAnswer answer = Messages().ShowSuppressible(
        AppSettings::kExtestWarning, LoadString(kIdsExtestWarning), MessageKind::Information,
        MessageButtons::OkCancel, MessageAnswer::Ok);
    if (answer == MessageAnswer::Ok)
        m_doc->ExecuteExtest();
}

// "a.CSV" stays as it is, while "a.txt" becomes "a.txt.csv": another extension is kept, not
// replaced.
std::string CPortListFrame::WithCsvExtension(const std::string& path) {
    const std::size_t dot = path.rfind('.');
    if (dot != std::string::npos && EqualsNoCase(path.substr(dot), ".csv"))
        return path;
    return path + ".csv";
}

void CPortListFrame::ExportCsv() {
    const auto list = m_doc->GetPortList();
    if (!list)
        return;
    const std::optional<std::string> path = m_host->PromptCsvPath(this, list->GetName());
    if (!path)
        return;
    // Created after the prompt, so the wait cursor covers the writing and not the dialog.
    WaitCursor wait;
    m_doc->SaveCsv(WithCsvExtension(*path));
}

void CPortListFrame::CreateGroup() {
    const auto list = m_doc->GetPortList();
    if (!list)
        return;
    CMakeGroupDialog dialog(this);
    dialog.SetPorts(list->GetPorts());
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The dialog's first notation choice is hexadecimal.
    m_doc->AddGroup(FromQ(dialog.Name()), dialog.GetMemberPorts(),
                    dialog.Format() == 0 ? kGroupHex : kGroupBinary);
}

void CPortListFrame::SetPortList(const std::shared_ptr<CPortList>& list) {
    m_doc->SetPortList(list);
    setWindowTitle(ToQ(m_doc->GetTitle()));
    UpdateToolBar();
}

void CPortListFrame::UpdateAllViews() {
    m_doc->RefreshValues();
}

// Starts from the full menu and drops what does not apply. For a hexadecimal group in row 0 of
// three, Move Up and Display Hex go and the rest stays.
std::vector<int> CPortListFrame::ContextCommands() const {
    std::vector<int> ids{kCmdSample,    kCmdExtest,      0,
                         kCmdAddPort,   kCmdDeletePort,  kCmdMoveUp,
                         kCmdMoveDown,  kCmdCreateGroup, kCmdDisplayBinary,
                         kCmdDisplayHex};
    const int rows = m_doc->GetSignalCount();
    // An empty list counts as no selection, which keeps the lookup below from indexing an empty
    // list.
    const int selected = rows > 0 ? m_view->GetSelectedRow() : -1;
    const auto drop = [&ids](int id) { std::erase(ids, id); };
    if (selected < 0) {
        drop(kCmdMoveUp);
        drop(kCmdMoveDown);
        drop(kCmdDisplayBinary);
        drop(kCmdDisplayHex);
    } else {
        const auto* group = dynamic_cast<const CGroup*>(
            m_doc->GetSignals()[static_cast<std::size_t>(selected)].get());
        if (!group) {
            drop(kCmdDisplayBinary);
            drop(kCmdDisplayHex);
        } else {
            drop(group->GetFormat() == kGroupBinary ? kCmdDisplayBinary : kCmdDisplayHex);
        }
        if (selected == 0)
            drop(kCmdMoveUp);
        else if (selected == rows - 1)
            drop(kCmdMoveDown);
    }
    // With no rows, only the separator and Add Port are left at this point; the separator is then
    // removed too, leaving Add Port alone.
    if (rows == 0) {
        drop(kCmdSample);
        drop(kCmdExtest);
        drop(kCmdDeletePort);
        drop(kCmdCreateGroup);
    }
    // A leading separator has nothing above it.
    if (!ids.empty() && ids.front() == 0)
        ids.erase(ids.begin());
    return ids;
}

// The command id was stored in each action's data when the toolbar was filled; an action without
// one would be looked up as id 0.
void CPortListFrame::UpdateToolBar() {
    for (QAction* action : m_toolbar->actions())
        action->setEnabled(CommandStateOf(action->data().toInt()).enabled);
}
