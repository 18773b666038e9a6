// The connection test's engine: automatic output patterns, driving a row's output value and
// capturing its inputs through one EXTEST, the verdict, and learning expected values.
#include <ctime>

#include "base/messages.h"
#include "base/string_table.h"
#include "conntest/connection_test.h"
#include "conntest/connection_test_host.h"
#include "conntest/ct_ids.h"

namespace {

// Flips the lowest bit of the first character at each odd position, which turns '0' into '1' and
// back: n = 4 with '0' gives "0101". For one pin or none the text is empty, since on a single pin
// it would only repeat the all-zeros or all-ones text; the caller skips empty texts.
std::string Alternating(int n, char first) {
    if (n <= 1)
        return {};
    std::string text;
    for (int i = 0; i < n; ++i) text.push_back(static_cast<char>(first ^ (i & 1)));
    return text;
}

}  // namespace

// The count is clamped to 0 before the cast, because a negative int would turn into a huge size.
std::string CConnectionTest::MakeAllZerosText(int n) {
    return std::string(static_cast<std::size_t>(std::max(n, 0)), '0');
}

std::string CConnectionTest::MakeAlternating01Text(int n) {
    return Alternating(n, '0');
}

std::string CConnectionTest::MakeAlternating10Text(int n) {
    return Alternating(n, '1');
}

std::string CConnectionTest::MakeAllOnesText(int n) {
    return std::string(static_cast<std::size_t>(std::max(n, 0)), '1');
}

bool CConnectionTest::CanCreateOutputPatterns(int row) const {
    const auto shown = m_testPatterns.GetAt(row);
    return shown && !shown->m_net->m_output.IsError();
}

// Replaces all value rows of the row's net with up to four new ones. A net of 4 pins gets 0000,
// 0101, 1010 and 1111, and a net of 1 pin gets just 0 and 1. With a pin count of 0 the old rows
// go, none are added, and the result is still true.
bool CConnectionTest::CreateOutputPatternsAutomatically(int row) {
    if (!CanCreateOutputPatterns(row))
        return false;
    const CNet& net = *m_testPatterns.GetAt(row)->m_net;
    // The old rows go before the new ones are added: both carry the same net number, so the other
    // order would remove the new rows as well.
    m_dataPatterns.RemoveByNetNumber(net.GetNumber());
    const int n = net.m_output.m_pinCount;
    for (const std::string& text : {MakeAllZerosText(n), MakeAlternating01Text(n),
                                    MakeAlternating10Text(n), MakeAllOnesText(n)}) {
        if (text.empty())
            continue;
        const auto values = m_dataPatterns.Add(-1);
        values->m_netNumber = net.GetNumber();
        values->m_output.SetText(text);
        values->m_output.SetChanged(true);
    }
    return true;
}

bool CConnectionTest::CreateOutputPatternsForAllNets() {
    // The display rows stay as they were until the caller rebuilds them.
    const auto rows = m_testPatterns.GetRows();
    // One call per net is enough, since each call replaces the rows of the whole net. Nets whose
    // output pin list is in error are passed over and keep their rows.
    for (int i = 0; i < static_cast<int>(rows.size()); ++i)
        if (rows[static_cast<std::size_t>(i)]->m_firstOfNet)
            CreateOutputPatternsAutomatically(i);
    return true;
}

// Walks the ports from last to first while shifting the value right, so the last port gets bit 0
// and the first port the highest bit. With four ports and the value 0110, the second and third go
// high. ReadInputPortValues uses the same order.
void CConnectionTest::SetOutputPortValues(const PortPtrList& ports, std::uint64_t value) {
    for (auto it = ports.rbegin(); it != ports.rend(); ++it) {
        CPort& port = **it;
        port.SetOutputValue((value & 1) ? kPinHigh : kPinLow);
        // A bidirectional port drives only as an output.
        if (port.GetType() == kPortInOut || port.GetType() == kPortInOut3)
            port.SetDirection(1);
        port.SetChecked(true);
        value >>= 1;
    }
}

// Shifts each port in from the right, so the first port ends as the highest bit: high, low, high
// gives 101, which is 5. A port in any state other than kPinHigh counts as 0.
std::uint64_t CConnectionTest::ReadInputPortValues(const PortPtrList& ports) {
    std::uint64_t value = 0;
    for (const auto& port : ports) value = (value << 1) | (port->GetInputValue() == kPinHigh);
    return value;
}

void CConnectionTest::ReleaseOutputPorts(const PortPtrList& ports) {
    for (const auto& port : ports) port->SetChecked(false);
}

// Sets the output ports, runs one scan and reads the input ports. On false, captured is left
// untouched, so callers must not use it then.
bool CConnectionTest::ApplyPattern(int row, std::uint64_t& captured) {
    const auto shown = m_testPatterns.GetAt(row);
    if (!shown || !m_host)
        return false;
    const CNet& net = *shown->m_net;
    const CCTDataValue& output = shown->m_dataPattern->m_output;
    const PortPtrList outputs = GetNetPorts(*net.m_output.m_signals);
    // The mask keeps only the bits that belong to the value's pins.
    SetOutputPortValues(outputs, output.m_value & output.m_fullMask);
    const PortPtrList inputs = GetNetPorts(*net.m_input.m_signals);
    const bool scanned = m_host->ExecuteEXTEST(outputs, inputs);
    // The ports are released before the scan's result is looked at, so that a failed scan does not
    // leave them checked.
    ReleaseOutputPorts(outputs);
    if (!scanned)
        return false;
    captured = ReadInputPortValues(inputs);
    return true;
}

// The expected value is not asked about here, because learning overwrites it: a row whose expected
// value is in error can still be learned. CanRunPattern adds that condition.
bool CConnectionTest::CanLearnExpectedValues(int row) const {
    const auto shown = m_testPatterns.GetAt(row);
    return shown && !shown->m_net->m_output.IsError() && !shown->m_net->m_input.IsError() &&
           !shown->m_dataPattern->m_output.IsError();
}

bool CConnectionTest::CanRunPattern(int row) const {
    return CanLearnExpectedValues(row) &&
           !m_testPatterns.GetAt(row)->m_dataPattern->m_expected.IsError();
}

// Returns false both for a row that cannot run and for a failed scan. RunTest tells the two apart
// by m_scanFailed, which is set only for the failed scan.
bool CConnectionTest::RunPattern(int row) {
    if (!CanRunPattern(row))
        return false;
    const auto shown = m_testPatterns.GetAt(row);
    CCTDataPattern& values = *shown->m_dataPattern;
    std::uint64_t captured = 0;
    if (!ApplyPattern(row, captured)) {
        // No verdict from a capture that did not happen.
        NoteScanFailed();
        ClearVerdict(row);
        return false;
    }
    values.m_input.m_value = captured;
    FormatValueText(values.m_input);
    const CCTDataValue& expected = values.m_expected;
    // Only pins inside the mask that are not "don't care" count. With mask 1111, don't care 0010
    // and expected 1001, the compared bits are 1101: a capture of 1011 is OK, and 1100 is NG. If
    // every pin is "don't care", any capture is OK.
    const std::uint64_t compared = ~expected.m_dontCareMask & expected.m_fullMask;
    values.m_result = (captured & compared) == (expected.m_value & compared) ? "OK" : "NG";
    values.m_resultTime = m_timeOfLastRun;
    CNet& net = *shown->m_net;
    // The verdict now matches these texts, so their changed marks are taken off. The casts give
    // the list one element type, as values and pin lists are different classes.
    for (CCTBaseInfo* item :
         {static_cast<CCTBaseInfo*>(&values.m_expected),
          static_cast<CCTBaseInfo*>(&values.m_output), static_cast<CCTBaseInfo*>(&net.m_output),
          static_cast<CCTBaseInfo*>(&net.m_input)})
        item->SetChanged(false);
    m_resultsUnsaved = true;
    return true;
}

// Row -1 means every row. Otherwise mode 1 takes all rows of the given row's net, and any other
// mode takes the row alone. A row that does not exist gives an empty list, so the callers' loops
// do nothing.
std::vector<int> CConnectionTest::ChosenRows(int row, int mode) const {
    std::vector<int> rows;
    if (row == -1) {
        for (int i = 0; i < m_testPatterns.GetCount(); ++i) rows.push_back(i);
        return rows;
    }
    const auto shown = m_testPatterns.GetAt(row);
    if (!shown)
        return rows;
    if (mode != 1) {
        rows.push_back(row);
        return rows;
    }
    // Collects from the net's first row until the net ordinal changes, which relies on the rows of
    // a net standing next to each other. The check for i >= 0 covers the -1 of a number that is
    // not found.
    for (int i = m_testPatterns.FirstRowOfNet(shown->m_net->GetNumber());
         i >= 0 && i < m_testPatterns.GetCount() &&
         m_testPatterns.GetAt(i)->m_netOrdinal == shown->m_netOrdinal;
         ++i)
        rows.push_back(i);
    return rows;
}

// The result time stays as it was, which does no harm because GetResultsTime skips rows with an
// empty result.
void CConnectionTest::ClearVerdict(int row) {
    if (const auto shown = m_testPatterns.GetAt(row)) {
        CCTDataPattern& values = *shown->m_dataPattern;
        values.m_input.ClearText();
        values.m_result.clear();
    }
}

// Gives the oldest time among the rows that hold a verdict, with 0 standing for none found yet.
// Verdicts from 500 and 300 give 300, even if a row without a verdict still holds 200. Without
// verdicts it is the time of the last run.
std::int64_t CConnectionTest::GetResultsTime() const {
    std::int64_t earliest = 0;
    for (const auto& row : m_testPatterns.GetRows()) {
        const CCTDataPattern& values = *row->m_dataPattern;
        if (!values.m_result.empty() && (earliest == 0 || values.m_resultTime < earliest))
            earliest = values.m_resultTime;
    }
    return earliest != 0 ? earliest : m_timeOfLastRun;
}

// Takes the host's message at the moment of failure; EndScans shows it once the loop over the rows
// is over.
void CConnectionTest::NoteScanFailed() {
    m_scanFailed = true;
    m_scanFailure = m_host ? m_host->LastScanMessage() : std::string();
}

void CConnectionTest::EndScans() {
    if (!m_scanFailed)
        return;
    std::string text = LoadString(kIdsExtestFailed);
    if (!m_scanFailure.empty())
        text += '\n' + m_scanFailure;
    ShowWarning(text);
}

bool CConnectionTest::RunTest(int row, int mode) {
    // Set before the rows run, because RunPattern copies it into each verdict, so all verdicts of
    // one run share one time.
    m_timeOfLastRun = static_cast<std::int64_t>(std::time(nullptr));
    m_scanFailed = false;
    const std::vector<int> rows = ChosenRows(row, mode);
    // A verdict belongs to the scan that made it: the rows of this run lose theirs first.
    for (int i : rows) ClearVerdict(i);
    bool ran = false;
    for (int i : rows) {
        // RunPattern stands on the left so that it is called for every row; with ran first, the
        // rows after the first success would be skipped.
        ran = RunPattern(i) || ran;
        // A failed scan ends the run, while a row that merely cannot run is passed over.
        if (m_scanFailed)
            break;
    }
    if (ran && row != -1 && mode == 1)
        m_dataUpdated = true;
    EndScans();
    return ran;
}

bool CConnectionTest::LearnExpectedValues(int row, int mode) {
    m_scanFailed = false;
    const std::vector<int> rows = ChosenRows(row, mode);
    // All learnable rows lose their verdicts before the first scan, since those were made against
    // the old expected values. If a scan fails later, the rows not reached have no verdict but
    // keep their expected values.
    for (int i : rows)
        if (CanLearnExpectedValues(i))
            ClearVerdict(i);
    bool learned = false;
    for (int i : rows) {
        if (!CanLearnExpectedValues(i))
            continue;
        std::uint64_t captured = 0;
        if (!ApplyPattern(i, captured)) {
            NoteScanFailed();
            break;
        }
        CCTDataPattern& values = *m_testPatterns.GetAt(i)->m_dataPattern;
        CCTDataValue& expected = values.m_expected;
        // ClearText takes off the error and the changed mark, so it has to come before SetChanged.
        // The text is made last, from the new value and mask.
        expected.ClearText();
        expected.m_value = captured;
        expected.m_fullMask = OnesMask(expected.m_pinCount);
        expected.SetChanged(true);
        FormatValueText(expected);
        learned = true;
    }
    // Rows learned before a failed scan keep their new values, so the data counts as updated even
    // when the loop broke off.
    if (learned)
        m_dataUpdated = true;
    EndScans();
    return learned;
}
