/*
 * Builds the script pane and connects the console model to the interpreter and to the widget.
 * Lines entered go from the model through its hooks to the script manager; output comes back
 * through AppendText into the model, which tells the console widget. A script's request for input
 * blocks in a nested event loop, which ends when the model is answered or cancelled. During such a
 * wait the commands and the path box are disabled, and a timer keeps these states current as
 * projects open and close.
 */
#include "scripting/gui/script_pane.h"

#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <vector>

#include "app/file_prompt.h"
#include "app/main_frame.h"
#include "app/project_view.h"
#include "app/qt_text.h"
#include "app/tarvis_app.h"
#include "base/files.h"
#include "base/messages.h"
#include "base/string_table.h"
#include "base/strings.h"
#include "base/text.h"
#include "project/script.h"
#include "scripting/gui/console_edit.h"
#include "scripting/readable_file.h"
#include "scripting/script_manager.h"

namespace {

constexpr int kCmdOpenFile = 32853;
constexpr int kCmdRun = 32854;
constexpr int kCmdClear = 32855;
constexpr int kCmdSaveText = 32856;
constexpr int kCmdSaveScript = 32857;
constexpr int kIdsPythonFileFilter = 16;
constexpr int kIdsTextFileFilter = 18;
constexpr int kIdsScriptFileNotFound = 2146;
constexpr int kIdsFileLabel = 1300001;
// How often a running wait looks whether its project is still open.
constexpr int kProjectWatchMs = 100;
// A running script holds the event loop; its output is painted at most this often.
constexpr int kRepaintMs = 50;

// The tooltip part of a "status\ntooltip" text.
QString TooltipOf(int id) {
    // For "Runs the script\nRun" this gives "Run"; a text without a line break is used whole.
    const QString text = ToQ(LoadString(id));
    const int lf = text.indexOf('\n');
    return lf < 0 ? text : text.mid(lf + 1);
}
// The part before the line break, or the whole text if there is none.
QString StatusOf(int id) {
    return ToQ(LoadString(id)).section('\n', 0, 0);
}

// The save image with a small label in its lower right corner.
QIcon LabelledSaveIcon(const QStyle& style, const QString& label, const QColor& colour) {
    QPixmap pixmap = style.standardIcon(QStyle::SP_DialogSaveButton).pixmap(16, 16);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Ten by eight from (6, 8), so it ends exactly at the right and lower edges of the 16 by 16
    // image.
    const QRect badge(6, 8, 10, 8);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawRoundedRect(badge, 2, 2);
    QFont font = painter.font();
    font.setPixelSize(7);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(badge, Qt::AlignCenter, label);
    return QIcon(pixmap);
}

// The images of toolbar 351, drawn from the style as the program's other toolbars are.
QIcon ToolbarIcon(int id) {
    const QStyle& style = *QApplication::style();
    switch (id) {
        case kCmdOpenFile:
            return style.standardIcon(QStyle::SP_DialogOpenButton);
        case kCmdRun:
            return style.standardIcon(QStyle::SP_MediaPlay);
        case kCmdClear:
            return style.standardIcon(QStyle::SP_DialogResetButton);
        case kCmdSaveText:
            return LabelledSaveIcon(style, "T", QColor(70, 90, 140));
        case kCmdSaveScript:
            return LabelledSaveIcon(style, "Py", QColor(40, 120, 60));
        default:
            return {};
    }
}

}  // namespace

CScriptPane::CScriptPane(CTarvisApp& app, CScriptManager& manager, QWidget* parent)
    : QWidget(parent), m_app(app), m_manager(manager) {
    setObjectName("348");
    auto* label = new QLabel(ToQ(LoadString(kIdsFileLabel)), this);
    m_path = new QLineEdit(this);
    m_path->setObjectName("1050");
    // The pane sees the box's key presses first, so Enter can run the script; see eventFilter.
    m_path->installEventFilter(this);
    m_toolbar = new QToolBar(this);
    m_toolbar->setObjectName("351");
    m_toolbar->setMovable(false);
    m_toolbar->setIconSize(QSize(16, 15));
    m_toolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    const std::vector<std::pair<int, std::function<void()>>> commands = {
        {kCmdOpenFile, [this] { OnOpenFile(); }},
        {kCmdRun, [this] { OnRun(); }},
        {kCmdClear, [this] { OnClear(); }},
        {kCmdSaveText, [this] { OnSave(CConsoleModel::HistoryFormat::Text); }},
        {kCmdSaveScript, [this] { OnSave(CConsoleModel::HistoryFormat::Script); }},
    };
    for (const auto& [id, run] : commands) {
        QAction* action = m_toolbar->addAction(ToolbarIcon(id), TooltipOf(id));
        // Action() finds the command again by this name, so it must stay the plain decimal id.
        action->setObjectName(QString::number(id));
        action->setToolTip(TooltipOf(id));
        action->setStatusTip(StatusOf(id));
        connect(action, &QAction::triggered, this, run);
    }

    m_console = new CConsoleEdit(
        m_model, [this] { return HasProject(); }, this);
    CConsoleModel::Hooks hooks;
    // Blocks the caller while events are still served. m_loop points to a local object, so it is
    // set for just the time the loop runs and quitLoop does nothing outside it.
    hooks.runLoop = [this] {
        QEventLoop loop;
        m_loop = &loop;
        // A wait ends unanswered when its project closes or another one opens.
        const std::weak_ptr<CProject> project = m_app.View().GetProject();
        QTimer watch;
        connect(&watch, &QTimer::timeout, this, [this, project] {
            // Compares ownership, not addresses: the weak pointer does not keep the project alive,
            // yet a new project at the same address still counts as different. If no project was
            // open at the start, both sides are empty and the wait goes on until one opens.
            const auto& now = m_app.View().GetProject();
            if (project.owner_before(now) || now.owner_before(project))
                m_model.CancelInput();
        });
        watch.start(kProjectWatchMs);
        loop.exec();
        m_loop = nullptr;
    };
    hooks.quitLoop = [this] {
        if (m_loop)
            m_loop->quit();
    };
    // The model works in UTF-16 and the manager in UTF-8, so each line is converted on its way, as
    // the history lines are below.
    hooks.execute = [this](const std::u16string& line) {
        m_manager.ExecuteLine(Utf16ToUtf8(line));
    };
    hooks.previous = [this] { return Utf8ToUtf16(m_manager.GetPrevHistory()); };
    hooks.next = [this] { return Utf8ToUtf16(m_manager.GetNextHistory()); };
    // Needs m_console, which is why the console is created before the hooks are handed over.
    hooks.changed = [this] { m_console->ModelChanged(); };
    hooks.waitingChanged = [this] { UpdateCommandStates(); };
    m_model.SetHooks(std::move(hooks));

    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->addWidget(label);
    top->addWidget(m_path, 1);
    top->addWidget(m_toolbar);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addLayout(top);
    layout->addWidget(m_console, 1);

    // Whether a project is open changes outside the pane; the states follow at idle.
    auto* idle = new QTimer(this);
    connect(idle, &QTimer::timeout, this, [this] { UpdateCommandStates(); });
    idle->start(250);
    UpdateCommandStates();
}

CScriptPane::~CScriptPane() {
    // Done while the model, its hooks and the widgets still exist, since ending a wait calls back
    // into them.
    m_model.CancelInput();
}

QAction* CScriptPane::Action(int command) const {
    // Null for an id that has no action; UpdateCommandStates asks only for the five added in the
    // constructor.
    return m_toolbar->findChild<QAction*>(QString::number(command));
}

bool CScriptPane::HasProject() const {
    // The view is asked only once there is a main frame.
    return m_app.GetMainFrame() && m_app.View().HasProject();
}

void CScriptPane::UpdateCommandStates() {
    const bool waiting = m_model.IsWaiting();
    for (int id : {kCmdOpenFile, kCmdClear, kCmdSaveText, kCmdSaveScript})
        Action(id)->setEnabled(!waiting);
    // Run is the one command that needs an open project besides there being no wait.
    Action(kCmdRun)->setEnabled(!waiting && HasProject());
    m_path->setEnabled(!waiting);
}

void CScriptPane::AppendText(const std::string& text) {
    m_model.AppendText(Utf8ToUtf16(text));
    // Painting only: no event is served, so no command runs inside the script.
    if (!m_painted.isValid() || m_painted.hasExpired(kRepaintMs)) {
        m_console->PaintNow();
        // Restarted after painting, so that the time painting takes does not count towards the
        // interval.
        m_painted.start();
    }
}

std::string CScriptPane::WaitForInput(bool& ok) {
    // The console gets the focus before the wait begins, so the answer can be typed straight away.
    m_console->setFocus();
    return Utf16ToUtf8(m_model.WaitForInput(ok));
}

std::string CScriptPane::GetScriptPath() const {
    return FromQ(m_path->text());
}

void CScriptPane::SetScript(const std::shared_ptr<CScript>& script) {
    m_script = script;
    // Without a script the box is emptied.
    m_path->setText(script ? ToQ(script->GetFullPath()) : QString());
}

void CScriptPane::FocusConsole() {
    m_console->setFocus();
}

void CScriptPane::OnOpenFile() {
    std::string path;
    if (!m_app.PromptScriptFileName(true, path))
        return;
    m_path->setText(ToQ(path));
    m_path->setFocus();
    m_path->selectAll();
}

// Checks the file through its resolved path, but the script object keeps the path as typed. An
// empty path or a running wait makes this do nothing.
void CScriptPane::OnRun() {
    const std::string path = GetScriptPath();
    if (path.empty() || m_model.IsWaiting())
        return;
    const std::string resolved = m_manager.ResolveScriptPath(path);
    if (!OpensAsRegularFile(resolved)) {
        ShowError(LoadString(kIdsScriptFileNotFound));
        return;
    }
    // The present script object is reused while its path matches apart from case, so "Test.py" and
    // "test.py" share one; another path gets a new object.
    if (!m_script || !EqualsNoCase(m_script->GetFullPath(), path))
        m_script = std::make_shared<CScript>(path);
    m_manager.SetScript(m_script);
    m_manager.RunScript();
}

void CScriptPane::OnClear() {
    m_model.Clear();
    m_console->setFocus();
}

void CScriptPane::OnSave(CConsoleModel::HistoryFormat format) {
    const bool text = format == CConsoleModel::HistoryFormat::Text;
    FilePrompt prompt;
    prompt.open = false;
    prompt.filter = ToQ(LoadString(text ? kIdsTextFileFilter : kIdsPythonFileFilter));
    prompt.defaultSuffix = text ? "txt" : "py";
    const auto chosen = PromptFile(this, prompt);
    if (!chosen)
        return;
    // The extension is settled after the prompt, by the format and not by the suffix offered
    // there.
    SaveHistory(CConsoleModel::WithHistoryExtension(*chosen, format), format);
}

void CScriptPane::SaveHistory(const std::string& path, CConsoleModel::HistoryFormat format) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const std::string bytes = m_model.HistoryFile(format);
    std::error_code ec;
    const bool written = WriteFileAtomic(path, bytes, ec);
    // The normal cursor is back before an error message can open and wait for the user.
    QApplication::restoreOverrideCursor();
    if (!written)
        ShowError(CannotWriteMessage(path, ec));
}

bool CScriptPane::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_path && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Return and the keypad's Enter both run the script, and true keeps the key from the box.
        // Without a project the key goes on to the box as usual.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && HasProject()) {
            OnRun();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
