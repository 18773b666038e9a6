#include "app/probe_dialogs.h"

#include "engine/probe/jtag_clock_presenter.h"
#include "engine/probe/probe_list.h"

std::optional<int> RunSelectProbeDialog(CLocalProbeInfo& probes, QWidget*) {
    if (probes.GetCount() == 0)
        return std::nullopt;
    return 0;
}

bool RunJtagClockDialog(JtagClockPresenter&, QWidget*) {
    return false;
}
