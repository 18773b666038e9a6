// Connecting to the probe, checking or detecting the chain, and disconnecting.
#include <QApplication>
#include <QCursor>
#include <QTimer>

#include <stdexcept>

#include "app/app_strings.h"
#include "app/main_frame.h"
#include "app/probe_dialogs.h"
#include "app/project_view.h"
#include "app/tarvis_app.h"
#include "app/wait_cursor.h"
#include "base/messages.h"
#include "base/string_table.h"
#include "base/strings.h"
#include "engine/jtag/idevice.h"
#include "engine/probe/jtag_clock_presenter.h"
#include "engine/probe/probe_codes.h"
#include "pin_status/port_list.h"
#include "project/project.h"

namespace {

// A project with this serial text names no particular probe: SelectProbe goes straight to the
// choice, and IsProjectProbeDetected answers false.
constexpr const char* kUnknownSerial = "Unknown";

}  // namespace

namespace {

// The probe to connect: its position in the probe list, nothing when none is chosen.
std::optional<int> SelectProbe(CTarvisApp& app) {
    CLocalProbeInfo& probes = app.ProbeList();
    if (!probes.Refresh() || probes.GetCount() == 0) {
        // A probe that another program holds is there: say who holds it.
        if (probes.ProbeLeftOutHeld())
            app.ProbeLink().ShowError(static_cast<int>(kQuorHeld));
        else
            ShowError(LoadString(kIdsNoProbe));
        return std::nullopt;
    }
    // A single listed probe is taken at position 0 without a dialog. With two or more the dialog
    // decides, and its empty result passes on as no choice.
    auto choose = [&]() -> std::optional<int> {
        if (probes.GetCount() < 2)
            return 0;
        return RunSelectProbeDialog(probes, app.GetMainFrame());
    };
    const std::string serial = app.View().GetProbeSerialNumber();
    if (serial == kUnknownSerial)
        return choose();
    const int listed = probes.FindBySerial(serial);
    if (listed >= 0)
        return listed;
    // The project's serial is not in the list. Any answer but Yes ends the connect; after Yes a
    // single listed probe is taken with no further question.
    if (Messages().Show(LoadString(kIdsProbeSerialMissing), MessageKind::Question,
                        MessageButtons::YesNo, MessageAnswer::Yes) != MessageAnswer::Yes)
        return std::nullopt;
    return choose();
}

}  // namespace

bool CTarvisApp::IsProjectProbeDetected() {
    const std::string serial = View().GetProbeSerialNumber();
    if (!View().HasProject() || serial == kUnknownSerial)
        return false;
    // The order matters: the list is refreshed first, so the serial is looked up among the probes
    // present now. Position 0 is a valid find, hence the comparison with >= 0.
    return m_probes.Refresh() && m_probes.GetCount() > 0 && m_probes.FindBySerial(serial) >= 0;
}

void CTarvisApp::OnConnect() {
    WaitCursor wait;
    const std::optional<int> chosen = SelectProbe(*this);
    if (!chosen)
        return;
    // Kept in the member because the serial is needed after this method too: OnCreateNewProject
    // writes it into a new project while the probe is connected.
    m_openParams = CQUOR2Open(m_probes.At(*chosen));
    m_probes.AdjustProductType(m_openParams);
    m_link.ResolveProbeFiles(m_openParams, m_atomDeviceOption);

    if (const int code = m_link.Connect(m_openParams); code != 0) {
        m_link.ShowError(code);
        m_link.Disconnect();
        return;
    }
    // When a program is running, the clock is neither initialized here nor set from the project
    // further down; the project then just takes over the clock name the link reports.
    const bool running = m_openParams.programRunning;
    if (!running) {
        if (const int code = m_link.InitJtagClock(); code != 0) {
            m_link.ShowError(code);
            return;
        }
    }
    // The result of applying is stored, not the request, so the application's flag follows what
    // the JTAG side reports.
    SetForcedOutput(m_jtag.ApplyForcedOutput(m_forcedOutput));
    m_jtag.SetAtomDeviceMode(m_atomModeInUse);
    m_jtag.InitializeInterface();

    CProjectView& view = View();
    auto project = view.GetProject();
    bool consistent = false;
    // Detection runs in three cases: no project, a board without devices, or a failed consistency
    // test. The device check comes first, so an empty board is never tested.
    if (project && !project->GetBoard().GetDevices().empty() &&
        project->RunConsistencyTest(false)) {
        SetForcedOutput(m_jtag.IsForcedOutput());
        consistent = true;
    } else {
        CIDeviceTable detected;
        std::int32_t totalIR = 0;
        // Detection works on copies. A cancel returns before they are stored, so the forced output
        // and atom mode settings stay as they were.
        bool forced = m_forcedOutput;
        bool atom = m_atomModeInUse;
        bool cancelled = false;
        const bool found = m_jtag.DetectChain(detected, totalIR, forced, atom, cancelled);
        if (cancelled) {
            m_link.Disconnect();
            return;
        }
        SetForcedOutput(forced);
        SetAtomModeInUse(atom);
        // Devices are handed over even when detection did not succeed as a whole; only a full
        // success marks the project consistent and takes a sample.
        if (!detected.empty())
            view.AddDetectedDevices(detected, totalIR);
        if (found && project) {
            project->SetConsistencyPassed(true);
            ExecuteTimedSample();
        }
        consistent = found;
    }

    if (const int code = m_link.BuildClockTable(); code != 0) {
        m_link.ShowError(code);
        view.RefreshTree();  // the checked or detected devices are the project's now
        return;
    }
    // The project's clock is applied only to a chain that passed and with no program running.
    // Otherwise the current clock stays and its name replaces the project's text below.
    if (consistent && !running && project) {
        if (const int code = m_link.SetClockByName(project->GetProbe().GetClockText(), false);
            code != 0) {
            m_link.ShowError(code);
            view.RefreshTree();
            return;
        }
    }
    // The project's record of its probe follows what the connect read of the probe; reading
    // the probe's state is no change to the project.
    if (project) {
        project->GetProbe().SetClockText(m_link.GetClockName());
        project->GetProbe().SetSerial(m_openParams.record.Serial());
    }
    view.RefreshTree();
}

// Returns Cancel, with the link untouched, when saving is refused or the question is cancelled;
// otherwise the result of DisconnectProbe. Without a project nothing is asked and the probe data
// is kept.
int CTarvisApp::OnDisconnect() {
    if (!SaveAllModified())
        return static_cast<int>(MessageAnswer::Cancel);
    bool clear = false;
    if (View().HasProject()) {
        const MessageAnswer answer =
            Messages().Show(LoadString(kIdsClearProbeInformation), MessageKind::Question,
                            MessageButtons::YesNoCancel, MessageAnswer::Yes);
        if (answer == MessageAnswer::Cancel)
            return static_cast<int>(answer);
        clear = answer == MessageAnswer::Yes;
    }
    return DisconnectProbe(!clear);
}

int CTarvisApp::DisconnectProbe(bool keepProbeData) {
    m_link.Disconnect();
    Trace("probe disconnected");
    return View().OnProbeDisconnected(keepProbeData);
}

void CTarvisApp::OnProbeLinkLost() {
    if (!m_linkLostUntold)
        return;
    // The link is up again, for example after a new connect while this call was waiting, so the
    // pending message is dropped.
    if (m_link.IsConnected() && !m_link.IsLinkLost()) {
        m_linkLostUntold = false;
        return;
    }
    // A dialog open now belongs to the command that found the loss (its retry question) or
    // waits for the user: the message follows it.
    if (m_link.IsBusy() || QApplication::activeModalWidget()) {
        // Tries again every 100 ms with the flag still set. The frame is the timer's context
        // object, so Qt drops the call if the frame is destroyed first.
        QTimer::singleShot(100, m_frame.get(), [this] { OnProbeLinkLost(); });
        return;
    }
    // Cleared before the message is shown, so a call that arrives while it is open returns at the
    // first check.
    m_linkLostUntold = false;
    StopSampling();
    ShowError(LoadString(kIdsProbeLinkLost));
    // The command's own end may have closed the connection already.
    if (!m_link.IsConnected()) {
        View().RefreshTree();
        return;
    }
    // As Disconnect: the windows of the checked chain close once their work was offered for
    // saving; a refused save question leaves them open.
    if (SaveAllModified()) {
        DisconnectProbe(true);
        return;
    }
    // Only the link is closed here. The view is not told of a disconnect as DisconnectProbe would
    // do, which is what leaves the windows open.
    m_link.Disconnect();
    View().RefreshTree();
}

void CTarvisApp::CheckProbePresence() {
    if (!m_link.IsConnected() || m_link.IsBusy() || m_link.IsLinkLost() || m_link.IsProbeOnBus()) {
        m_probeMissedChecks = 0;
        return;
    }
    // Two misses in a row are needed. Missing, present, missing counts 1, 0, 1 and reports
    // nothing; missing twice counts 1, 2 and reports the probe gone.
    if (++m_probeMissedChecks < 2)
        return;
    m_probeMissedChecks = 0;
    m_link.NoticeProbeGone();
}

void CTarvisApp::OnSetJTAGClock() {
    if (const int code = m_link.BuildClockTable(); code != 0) {
        m_link.ShowError(code);
        return;
    }
    ClockState& clock = m_link.Clock();
    JtagClockPresenter presenter(clock);
    presenter.Init();
    if (!RunJtagClockDialog(presenter, m_frame.get()))
        return;
    const int selection = presenter.Selection();
    // Checked before the table is indexed: with five entries, 0 to 4 pass, while -1 and 5 throw.
    if (selection < 0 || selection >= static_cast<int>(clock.table.size()))
        throw std::invalid_argument("JTAG clock choice out of range");
    clock.mode = clock.table[selection].mode;
    clock.value = presenter.ChosenValue();
    clock.lowSpeedKhz = presenter.ChosenLowSpeedKhz();
    // The choice must be in the clock state by now, since the call is not given it. On failure the
    // project keeps its old clock text.
    if (const int code = m_link.ApplyClock(false); code != 0) {
        m_link.ShowError(code);
        return;
    }
    if (View().HasProject()) {
        // The project records the name the link gives after the change, not the text picked in the
        // dialog.
        View().SetJTAGClockText(m_link.GetClockName());
        View().RefreshTree();
    }
}

void CTarvisApp::SetClockByName(const std::string& clockText) {
    if (const int code = m_link.SetClockByName(clockText, false); code != 0)
        m_link.ShowError(code);
}

bool CTarvisApp::TimedSample() {
    auto project = View().GetProject();
    if (!project)
        return true;
    const auto all = project->GetAllPortsList();
    bool sampled = true;
    // The duration is stored even when sampling fails; the failure reaches the caller only through
    // the flag, which starts as true. Without a project the method also returns true, as there is
    // nothing to sample.
    m_lastSampleTime = TimedSampleMilliseconds(m_projectEngine, all->GetPorts(), &sampled);
    return sampled;
}
