// The two waveform document kinds of the program: the live display (one, on the project's
// current pattern) and the viewer of .kxw files (any number).

#include <QCloseEvent>
#include <QMdiArea>

#include <algorithm>
#include <memory>

#include "app/command_hub.h"
#include "app/command_registry.h"
#include "app/document_kind.h"
#include "app/file_prompt.h"
#include "app/main_frame.h"
#include "app/make_group_dialog.h"
#include "app/port_picker.h"
#include "app/project_view.h"
#include "app/tarvis_app.h"
#include "base/string_table.h"
#include "project/project.h"
#include "waveform/gui/qt_sampling_timer.h"
#include "waveform/gui/wave_commands.h"
#include "waveform/gui/wave_frame.h"
#include "waveform/gui/wave_kinds.h"
#include "waveform/gui/wave_name_view.h"
#include "waveform/gui/wave_view.h"
#include "waveform/sampling_interval.h"
#include "waveform/wave_doc.h"
#include "waveform/wave_viewer_doc.h"

namespace {

constexpr int kIdsWaveMenu = 1200310;        // "&Waveform"
constexpr int kIdsWaveFileFilter = 1200311;  // "Kelmora Waveform Display File (*.kxw)"

// The live document's view of the program.
class AppWaveHost : public IWaveDocHost {
public:
    explicit AppWaveHost(CTarvisApp& app) : m_app(app) {}
    bool IsProbeConnected() const override { return m_app.ProbeLink().IsConnected(); }
    void RefreshProjectLabel() override { m_app.View().RefreshProjectLabel(); }
    std::optional<std::filesystem::path> ChooseSaveFile(const std::string& name) override {
        FilePrompt prompt;
        prompt.open = false;
        // The menu text carries an '&' as its mnemonic mark, which a dialog title would show
        // literally.
        prompt.title = WaveMenuText(kCmdWaveSave).remove('&');
        prompt.filter = QString::fromStdString(LoadString(kIdsWaveFileFilter));
        prompt.defaultSuffix = "kxw";
        prompt.path = name;
        const auto chosen = PromptFile(m_app.GetMainFrame(), prompt);
        if (!chosen)
            return std::nullopt;
        return std::filesystem::path(*chosen);
    }
    // The program's port picker over every port of the project and its groups.
    bool PickSignals(IWaveProject& project, PortPtrList& ports, SignalPtrList& groups) override {
        // The picker may be unset, which CanPickSignals reports beforehand. Here it gives false,
        // the same answer as a cancelled pick, and in both cases the caller's lists stay as they
        // were.
        const PortPicker& picker = GetPortPicker();
        if (!picker)
            return false;
        PortPickRequest request;
        request.source = project.GetAllPortsList();
        request.groups = project.GetSignals();
        auto result = picker(request);
        if (!result)
            return false;
        ports = std::move(result->selectedPorts);
        groups = std::move(result->checkedGroups);
        return true;
    }
    bool CanPickSignals() const override { return static_cast<bool>(GetPortPicker()); }
    void ForgetWavePattern() override {
        // The project view is reached only while there is a main frame; without one there is
        // nothing to reset.
        if (m_app.GetMainFrame())
            m_app.View().SetCurrentWavePattern(nullptr);
    }

private:
    CTarvisApp& m_app;
};

// Commands of a waveform frame as the program's registry routes them.
class WaveDocumentFrame : public CDocumentFrame {
public:
    WaveDocumentFrame(CDocumentKind& kind, CTarvisApp& app) : CDocumentFrame(kind), m_app(app) {}

    // False until Adopt has set the frame. CommandStateOf and RunCommand use the frame without
    // this check, so they may be called only after Adopt.
    bool HandlesCommand(int id) const override { return m_frame && m_frame->StateOf(id).handled; }
    CommandState CommandStateOf(int id) const override {
        return CommandState{m_frame->StateOf(id).enabled, {}};
    }
    void RunCommand(int id) override { m_frame->RunCommand(id); }

protected:
    // Takes the waveform frame in as this window's widget and ties title, printer and readout
    // panes to it. The derived constructor calls it last, because the frame refers to a document
    // that must exist by then. The derived destructor deletes the widget again.
    void Adopt(CWaveBaseFrame* frame) {
        m_frame = frame;
        setWidget(frame);
        setWindowTitle(frame->Title());
        resize(900, 420);
        frame->SetPrinter(&m_app.Printer());
        connect(frame, &CWaveBaseFrame::TimesChanged, this, [this] { ShowTimes(); });
        // The main frame empties the panes whenever another window becomes active.
        if (CMainFrame* main = m_app.GetMainFrame())
            connect(&main->MdiArea(), &QMdiArea::subWindowActivated, this,
                    [this](QMdiSubWindow* window) {
                        // The signal reports whichever window became active, so the others ignore
                        // it.
                        if (window == this)
                            ShowTimes();
                    });
        // A later title change of the inner widget, such as the one SaveModified makes in the live
        // window, is copied to the enclosing window.
        connect(frame, &QWidget::windowTitleChanged, this,
                [this](const QString& title) { setWindowTitle(title); });
    }
    // The main frame's readout panes show the times of the active window.
    void ShowTimes() {
        CMainFrame* main = m_app.GetMainFrame();
        // Several waveform windows can be open at once; without this test a window in the
        // background would overwrite the times of the active one.
        if (!main || main->ActiveDocumentFrame() != this)
            return;
        for (int k = 0; k < CMainFrame::kReadoutPanes; ++k) {
            const auto pane = m_frame->WaveView().Pane(kTimePanes[k]);
            // The time panes start at the main frame's pane 1, so k = 0 fills pane 1 and pane 0 is
            // left alone. kTimePanes needs at least kReadoutPanes entries.
            main->SetPaneText(k + 1, pane.text, pane.enabled);
        }
    }

    CTarvisApp& m_app;
    CWaveBaseFrame* m_frame = nullptr;
};

// The window of the live display. It owns the host, the timer and the document, and the waveform
// frame inside it only refers to them, so they have to outlive that frame.
class LiveWaveFrame : public WaveDocumentFrame {
public:
    LiveWaveFrame(CDocumentKind& kind, CTarvisApp& app, std::shared_ptr<CProject> project)
        : WaveDocumentFrame(kind, app), m_host(app), m_doc(std::move(project), m_host, m_timer) {
        WaveNameViewHost names;
        // The callbacks hold the application by reference, so it has to outlive this window.
        names.dragPorts = [&app] { return app.GetDragPorts(); };
        names.dragGroups = [&app] { return app.GetDragGroups(); };
        names.clearDragPorts = [&app] { app.SetDragPorts({}); };
        names.makeGroup = [&app](const PortPtrList& ports, std::string& name, PortPtrList& members,
                                 int& format) {
            CMakeGroupDialog dialog(app.GetMainFrame());
            dialog.SetPorts(ports);
            // On Cancel the output arguments stay untouched and the caller adds no group.
            if (dialog.exec() != QDialog::Accepted)
                return false;
            name = dialog.Name().toStdString();
            members = dialog.GetMemberPorts();
            format = dialog.Format() == 0 ? kGroupHex : kGroupBinary;  // 0: hexadecimal
            return true;
        };
        // A negative last sample time is raised to 0 before the cast; otherwise -1 would become
        // 18446744073709551615 and be taken for a huge interval.
        m_live = new CWaveFrame(m_doc, std::move(names),
                                FirstOfferedIntervalIndex(
                                    static_cast<std::uint64_t>(std::max(0, app.LastSampleTime()))));
        Adopt(m_live);
    }
    ~LiveWaveFrame() override {
        // Sampling stops first. Then the widget is deleted by hand, because members are destroyed
        // before the base class: left to the base window, the waveform frame would still exist
        // after the document it refers to was gone.
        m_doc.OnStopSampling();
        delete widget();
    }

    CWaveDoc* LiveWaveDocument() override { return &m_doc; }

    void SetPattern(const std::shared_ptr<CWaveViewPattern>& pattern) override {
        m_doc.SetPattern(pattern);
    }
    bool SaveModified() override {
        const bool closes = m_doc.SaveModified();
        // Saving can change the document's title, so it is set again whatever the answer was; the
        // signal connected in Adopt passes it on to the outer window.
        m_live->setWindowTitle(m_live->Title());
        return closes;
    }
    bool IsSampling() const override { return m_doc.IsSampling(); }
    void StopSampling() override { m_doc.OnStopSampling(); }
    void UpdateAllViews() override { m_doc.UpdateAllViews(nullptr, {kWaveHintRebuild}); }

protected:
    void closeEvent(QCloseEvent* event) override {
        // The question is skipped when the program closes the window without asking. Otherwise a
        // refusal ignores the event, which keeps the window open with its sampling as QueryClose
        // left it.
        if (!IsClosingWithoutAsking() && !m_live->QueryClose()) {
            event->ignore();
            return;
        }
        // Also needed on the path that asked nothing, where sampling may still be running.
        m_doc.OnStopSampling();
        CDocumentFrame::closeEvent(event);
    }

private:
    // The order of these members matters: the document is built with references to the host and
    // the timer, so both are declared before it and are destroyed after it.
    AppWaveHost m_host;
    QtSamplingTimer m_timer;
    CWaveDoc m_doc;
    CWaveFrame* m_live = nullptr;
};

// The window of a saved waveform. It takes over a document that is already opened, so building the
// window has no failure path of its own.
class ViewerWaveFrame : public WaveDocumentFrame {
public:
    ViewerWaveFrame(CDocumentKind& kind, CTarvisApp& app, std::unique_ptr<CWaveViewerDoc> doc)
        : WaveDocumentFrame(kind, app), m_doc(std::move(doc)) {
        Adopt(new CWaveViewerFrame(*m_doc));
    }
    // The widget goes before m_doc is destroyed, for the same reason as in the live window.
    ~ViewerWaveFrame() override { delete widget(); }

private:
    std::unique_ptr<CWaveViewerDoc> m_doc;
};

// The menu of the waveform windows, beside the main menu.
std::vector<CMenuSpec> WaveMenuBar(bool live) {
    // A copy of the main menus is changed, and its first entry has to be the File menu. Both edits
    // to that menu's list happen before the new menu is inserted below, since the insertion can
    // move the elements and leave the reference dangling.
    std::vector<CMenuSpec> menus = MainMenuBar();
    // The File menu offers the print preview after Print.
    auto& file = menus.front().commands;
    // A File menu without Print simply gets no preview entry.
    if (const auto print = std::find(file.begin(), file.end(), kCmdWavePrint); print != file.end())
        file.insert(print + 1, kCmdWavePrintPreview);
    CMenuSpec wave{kIdsWaveMenu, {}, {}};
    // The 0 entries divide groups of commands; the last one parts the live commands from those
    // that both windows share.
    if (live)
        wave.commands = {kCmdWaveStart,  kCmdWaveStop,        0, kCmdWaveSave, 0, kCmdWaveAdd,
                         kCmdWaveDelete, kCmdWaveCreateGroup, 0};
    for (int id : std::initializer_list<int>{kCmdWaveUp, kCmdWaveDown, kCmdWaveBinary, kCmdWaveHex,
                                             0, kCmdWaveCursorToMarker1, kCmdWaveCursorToMarker2,
                                             kCmdWaveZoomIn, kCmdWaveZoomOut})
        wave.commands.push_back(id);
    // Position 1 puts the waveform menu directly after File.
    menus.insert(menus.begin() + 1, wave);
    return menus;
}

void RegisterWaveCommands(CCommandRegistry& registry, bool live) {
    // Every command of the windows' toolbars and menus, so that keys, menus and scripts
    // reach the active window's by id.
    std::vector<int> ids{kCmdWaveUp,
                         kCmdWaveDown,
                         kCmdWaveBinary,
                         kCmdWaveHex,
                         kCmdWaveMoveToMarker1,
                         kCmdWaveMoveToMarker2,
                         kCmdWaveMoveToCursor,
                         kCmdWaveSetMarker1,
                         kCmdWaveSetMarker2,
                         kCmdWaveCursorToMarker1,
                         kCmdWaveCursorToMarker2,
                         kCmdWaveZoomIn,
                         kCmdWaveZoomOut,
                         kCmdWavePrintPreview};
    if (live)
        ids.insert(ids.end(),
                   std::initializer_list<int>{kCmdWaveStart, kCmdWaveStop, kCmdWaveSave,
                                              kCmdWaveAdd, kCmdWaveDelete, kCmdWaveCreateGroup});
    for (int id : ids) {
        // Both kinds share 14 commands and the registry is common to them, so whichever kind
        // registers second skips those. The live kind adds 6 of its own, 20 in all.
        if (registry.Has(id))
            continue;
        CommandSpec spec;
        spec.id = id;
        spec.text = WaveMenuText(id);
        spec.statusTip = WavePrompt(id);
        if (id == kCmdWaveStart)
            spec.key = QKeySequence(Qt::Key_F7);
        else if (id == kCmdWaveStop)
            spec.key = QKeySequence(Qt::CTRL | Qt::Key_F7);
        registry.Register(spec);
    }
}

// The path is not used for this kind: the window always works on the project that is open in the
// project view.
class WaveformKind : public CDocumentKind {
public:
    DocumentKindId Id() const override { return DocumentKindId::Waveform; }
    void RegisterCommands(CCommandRegistry& registry, CTarvisApp&) override {
        RegisterWaveCommands(registry, true);
    }
    std::vector<CMenuSpec> MenuBar() const override { return WaveMenuBar(true); }
    CDocumentFrame* CreateFrame(CTarvisApp& app, const std::string&) override {
        // Without a main frame or an open project there is nothing to display, and null tells the
        // caller that no window was made.
        if (!app.GetMainFrame() || !app.View().HasProject())
            return nullptr;
        return new LiveWaveFrame(*this, app, app.View().GetProject());
    }
};

class WaveViewerKind : public CDocumentKind {
public:
    DocumentKindId Id() const override { return DocumentKindId::WaveViewer; }
    void RegisterCommands(CCommandRegistry& registry, CTarvisApp&) override {
        RegisterWaveCommands(registry, false);
    }
    std::vector<CMenuSpec> MenuBar() const override { return WaveMenuBar(false); }
    CDocumentFrame* CreateFrame(CTarvisApp& app, const std::string& path) override {
        auto doc = std::make_unique<CWaveViewerDoc>();
        // The file is opened before any window exists, so an empty path or a failed load leaves
        // nothing to undo. Only a file that opened reaches the recent list.
        if (path.empty() || !doc->OpenDocument(path))
            return nullptr;
        app.AddRecentFile(path);
        return new ViewerWaveFrame(*this, app, std::move(doc));
    }
    QString FileFilter() const override {
        return QString::fromStdString(LoadString(kIdsWaveFileFilter));
    }
};

}  // namespace

// The kind classes are local to this source, so other code obtains them through these two
// functions.
std::unique_ptr<CDocumentKind> MakeWaveformKind() {
    return std::make_unique<WaveformKind>();
}

std::unique_ptr<CDocumentKind> MakeWaveViewerKind() {
    return std::make_unique<WaveViewerKind>();
}

KELMORA_DOCUMENT_KIND(WaveViewerKind);
KELMORA_DOCUMENT_KIND(WaveformKind);
