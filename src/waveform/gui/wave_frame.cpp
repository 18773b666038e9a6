/*
 * Assembles a waveform window from a tool bar, a name pane and a wave pane, and routes commands
 * between them. A derived constructor makes its two panes and calls Build, which fills the bar,
 * ties the panes' scrolling together and starts a timer that refreshes the enabled states. A
 * command id is offered to the name pane first, then to the wave pane and last to the frame
 * itself, and that order decides both whether it is enabled and who runs it. The frame also
 * registers as a view of the document, so updates refresh its title and buttons.
 */
#include "waveform/gui/wave_frame.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QScrollBar>
#include <QSplitter>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include "base/messages.h"
#include "base/string_table.h"
#include "waveform/gui/wave_icons.h"
#include "waveform/gui/wave_name_view.h"
#include "waveform/gui/wave_style.h"
#include "waveform/gui/wave_view.h"
#include "waveform/sampling_interval.h"
#include "waveform/wave_doc.h"
#include "waveform/wave_string_ids.h"
#include "waveform/wave_viewer_doc.h"

namespace {

constexpr int kIdsIntervalText = 1200300;  // "%d ms"

QString IntervalText(std::uint32_t ms) {
    return QString::fromStdString(FormatString(kIdsIntervalText, static_cast<int>(ms)));
}

}  // namespace

CWaveBaseFrame::CWaveBaseFrame(CWaveBaseDoc& doc, QWidget* parent) : QWidget(parent), m_doc(doc) {
    m_doc.AddView(this);
}

// The panes are child widgets, deleted by the QWidget destructor after this body has run, so the
// document must outlive them as well as the frame.
CWaveBaseFrame::~CWaveBaseFrame() {
    m_doc.RemoveView(this);
}

// Called from the derived constructors, not the base one: MakeToolControl is overridden there, and
// a call during base construction would not reach the override.
void CWaveBaseFrame::Build(CWaveBaseNameView* names, CWaveBaseWaveView* wave,
                           const std::vector<int>& buttons) {
    m_names = names;
    m_wave = wave;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_toolBar = new QToolBar(this);
    m_toolBar->setObjectName("WaveToolBar");
    m_toolBar->setIconSize(QSize(16, 16));
    for (int id : buttons) {
        // A control made by the derived frame takes the button's place. The action that the tool
        // bar returns for it is stored too, so UpdateActions enables and disables it like a
        // button.
        if (QWidget* control = MakeToolControl(id)) {
            control->setToolTip(WaveTooltip(id));
            control->setStatusTip(WavePrompt(id));
            m_actions[id] = m_toolBar->addWidget(control);
            continue;
        }
        QAction* action = m_toolBar->addAction(WaveCommandIcon(id), WaveTooltip(id));
        action->setObjectName(QString::number(id));
        action->setStatusTip(WavePrompt(id));
        connect(action, &QAction::triggered, this, [this, id] { RunCommand(id); });
        m_actions[id] = action;
    }
    layout->addWidget(m_toolBar);
    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setChildrenCollapsible(false);
    m_splitter->addWidget(m_names);
    m_splitter->addWidget(m_wave);
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setSizes({wave_style::kNameColumnWidth, 600});
    layout->addWidget(m_splitter, 1);

    connect(m_wave, &CWaveBaseWaveView::WheelLines, this, [this](int lines) {
        m_names->ScrollLines(lines);
        m_wave->ScrollLines(lines);
    });
    connect(m_names, &CWaveBaseNameView::WheelLines, this, [this](int lines) {
        m_names->ScrollLines(lines);
        m_wave->ScrollLines(lines);
    });
    // This link runs one way: the wave pane's top row is copied to the name pane.
    connect(m_wave, &CWaveBaseWaveView::TopRowScrolled, this,
            [this](int top) { m_names->SetTopRow(top); });
    connect(m_names, &CWaveBaseNameView::CommandRequested, this,
            [this](int id) { RunCommand(id); });
    connect(m_wave, &CWaveBaseWaveView::TimesChanged, this, [this] {
        UpdateActions();
        Q_EMIT TimesChanged();
    });
    connect(m_wave, &CWaveBaseWaveView::PrintRequested, this,
            [this](bool preview) { ShowPrint(preview); });
    // The framework's idle update of toolbar buttons.
    m_idle = new QTimer(this);
    // The states are asked for again five times a second, so a change that sends no document
    // update still shows after about 200 ms.
    m_idle->setInterval(200);
    connect(m_idle, &QTimer::timeout, this, [this] { UpdateActions(); });
    m_idle->start();
    UpdateActions();
}

QAction* CWaveBaseFrame::Action(int id) const {
    const auto it = m_actions.find(id);
    return it == m_actions.end() ? nullptr : it->second;
}

// The first one that handles the id gives the answer, even if that answer is disabled; the later
// ones are then not asked.
WaveCommandState CWaveBaseFrame::StateOf(int id) const {
    if (const auto state = m_names->StateOf(id); state.handled)
        return state;
    if (const auto state = m_wave->StateOf(id); state.handled)
        return state;
    return OwnStateOf(id);
}

bool CWaveBaseFrame::RunCommand(int id) {
    // Asked again here because a button may still look enabled from the last refresh, and the name
    // pane can request a command without any button. False means that nothing was run.
    const WaveCommandState state = StateOf(id);
    if (!state.handled || !state.enabled)
        return false;
    // This order must stay the same as in StateOf, or the enabled state of one pane would admit a
    // command that another one runs.
    if (m_names->StateOf(id).handled)
        m_names->RunCommand(id);
    else if (m_wave->StateOf(id).handled)
        m_wave->RunCommand(id);
    else
        RunOwnCommand(id);
    UpdateActions();
    return true;
}

void CWaveBaseFrame::UpdateActions() {
    for (const auto& [id, action] : m_actions) action->setEnabled(StateOf(id).enabled);
}

QString CWaveBaseFrame::Title() const {
    return QString::fromStdString(m_doc.GetTitle());
}

void CWaveBaseFrame::OnWaveUpdate(const IWaveView*, const WaveUpdate&) {
    setWindowTitle(Title());
    UpdateActions();
}

void CWaveBaseFrame::ShowPrint(bool preview) {
    // Used when m_printer is not set. It lives for this call only, so settings the user makes on
    // it are gone at the next print.
    QPrinter fallback(QPrinter::HighResolution);
    QPrinter& printer = m_printer ? *m_printer : fallback;
    if (!preview) {
        QPrintDialog dialog(&printer, this);
        if (dialog.exec() == QDialog::Accepted)
            Print(printer);
        return;
    }
    // Preview mode has to span the whole modal dialog, since the dialog emits paintRequested
    // whenever it needs its pages, which can be more than once.
    m_wave->SetPreview(true);
    QPrintPreviewDialog dialog(&printer, this);
    connect(&dialog, &QPrintPreviewDialog::paintRequested, this,
            [this](QPrinter* target) { Print(*target); });
    dialog.exec();
    m_wave->SetPreview(false);
    m_splitter->refresh();
}

// The live display.

CWaveFrame::CWaveFrame(CWaveDoc& doc, WaveNameViewHost host, int firstInterval, QWidget* parent)
    : CWaveBaseFrame(doc, parent), m_live(doc) {
    setObjectName("WaveFrame");
    // Must come before Build, whose call to MakeToolControl fills the interval box from this index
    // on.
    m_live.SetFirstIntervalIndex(firstInterval);
    auto* names = new CWaveNameView(doc, std::move(host));
    auto* wave = new CWaveView(doc);
    Build(names, wave,
          {kCmdWaveUp, kCmdWaveDown, kCmdWaveMoveToMarker1, kCmdWaveMoveToMarker2,
           kCmdWaveMoveToCursor, kCmdWaveAdd, kCmdWaveDelete, kCmdWaveBinary, kCmdWaveHex,
           kCmdWaveSetMarker1, kCmdWaveSetMarker2, kCmdWaveZoomIn, kCmdWaveZoomOut, kCmdWaveStart,
           kCmdWaveStop, kCmdWaveInterval});
    setWindowTitle(Title());
}

QWidget* CWaveFrame::MakeToolControl(int id) {
    if (id != kCmdWaveInterval)
        return nullptr;
    m_intervals = new QComboBox(this);
    m_intervals->setObjectName(QString::number(kCmdWaveInterval));
    // Intervals before the first index are left out, so box entries and table indexes differ: with
    // a first index of 2, entry 1 shows kSamplingIntervals[3]. The selection is exchanged with
    // m_live as an entry.
    for (int i = m_live.GetFirstIntervalIndex(); i <= kLastIntervalIndex; ++i)
        m_intervals->addItem(IntervalText(kSamplingIntervals[static_cast<std::size_t>(i)]));
    m_intervals->setCurrentIndex(m_live.GetSelectedIntervalEntry());
    connect(m_intervals, &QComboBox::activated, this, [this](int entry) {
        m_live.OnSpecifyInterval(entry);
        // The box already shows the user's choice; setting it again from m_live makes it show the
        // selection that is really in force.
        SyncIntervalBox();
    });
    return m_intervals;
}

void CWaveFrame::OnWaveUpdate(const IWaveView* sender, const WaveUpdate& update) {
    CWaveBaseFrame::OnWaveUpdate(sender, update);
    // The base constructor registers the frame before Build makes the box, so an update in between
    // finds no box to set.
    if (m_intervals)
        SyncIntervalBox();
}

void CWaveFrame::SyncIntervalBox() {
    const QSignalBlocker block(m_intervals);
    m_intervals->setCurrentIndex(m_live.GetSelectedIntervalEntry());
}

WaveCommandState CWaveFrame::OwnStateOf(int id) const {
    switch (id) {
        case kCmdWaveAdd:
            return {true, m_live.CanAddSignals()};
        case kCmdWaveStart:
            return {true, m_live.CanStartSampling()};
        case kCmdWaveStop:
            return {true, m_live.CanStopSampling()};
        case kCmdWaveInterval:
            return {true, m_live.CanSpecifyInterval()};
        case kCmdWaveSave:
            return {true, m_live.CanSaveWaveform()};
        default:
            // Neither handled nor enabled: RunCommand then returns false, and a tool bar entry
            // with such an id is disabled.
            return {};
    }
}

// kCmdWaveInterval has a state in OwnStateOf but no case here, because the choice is made in the
// box and its activated signal does the work.
void CWaveFrame::RunOwnCommand(int id) {
    switch (id) {
        case kCmdWaveAdd:
            m_live.OnAddSignals();
            break;
        case kCmdWaveStart:
            m_live.OnStartSampling();
            SyncIntervalBox();
            break;
        case kCmdWaveStop:
            m_live.OnStopSampling();
            break;
        case kCmdWaveSave:
            m_live.OnSaveWaveform();
            setWindowTitle(Title());
            break;
        default:
            break;
    }
}

// False keeps the window open. While sampling runs the user is asked first, and any answer but Yes
// leaves it running. After Yes, sampling is stopped before SaveModified is called, and it stays
// stopped even if SaveModified then refuses the close.
bool CWaveFrame::QueryClose() {
    if (m_live.IsSampling()) {
        if (Messages().Show(LoadString(kIdsSamplingStopped), MessageKind::Plain,
                            MessageButtons::YesNo, MessageAnswer::Yes) != MessageAnswer::Yes)
            return false;
        m_live.OnStopSampling();
    }
    const bool closes = m_live.SaveModified();
    setWindowTitle(Title());
    return closes;
}

// The viewer.

CWaveViewerFrame::CWaveViewerFrame(CWaveViewerDoc& doc, QWidget* parent)
    : CWaveBaseFrame(doc, parent) {
    setObjectName("WaveViewerFrame");
    auto* names = new CWaveViewerNameView(doc);
    auto* wave = new CWaveViewerWaveView(doc);
    Build(names, wave,
          {kCmdWaveUp, kCmdWaveDown, kCmdWaveMoveToMarker1, kCmdWaveMoveToMarker2,
           kCmdWaveMoveToCursor, kCmdWaveBinary, kCmdWaveHex, kCmdWaveSetMarker1,
           kCmdWaveSetMarker2, kCmdWaveZoomIn, kCmdWaveZoomOut, kCmdWaveViewerInterval});
    setWindowTitle(Title());
}

QWidget* CWaveViewerFrame::MakeToolControl(int id) {
    if (id != kCmdWaveViewerInterval)
        return nullptr;
    m_interval = new QLineEdit(this);
    m_interval->setObjectName(QString::number(kCmdWaveViewerInterval));
    m_interval->setReadOnly(true);
    m_interval->setAlignment(Qt::AlignCenter);
    m_interval->setMaximumWidth(90);
    // Read once, while Build runs. The leading :: names the helper at the top of the file,
    // whatever the class itself declares.
    m_interval->setText(::IntervalText(Document().GetSamplingInterval()));
    return m_interval;
}
