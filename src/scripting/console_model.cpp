/*
 * Keeps the console's text, selection and change record, and turns output and keys into edits of
 * them. Output enters through AppendText, which drops old lines from the front or hands an
 * oversized text to the pager. The edit helpers update the carriage return count and the change
 * record together with the text, so TakeChange can tell the widget how little to redraw. A wait
 * runs a nested loop inside WaitForInput, and the key that ends it arrives through OnKey while
 * that call is still on the stack. The pager is such a wait, with its keys routed to OnPagerKey.
 */
#include "scripting/console_model.h"

#include <algorithm>

#include "base/strings.h"
#include "base/text.h"

namespace {

constexpr std::size_t kMoreLength = 11;   // "-- More -- "
constexpr std::size_t kPromptLength = 4;  // ">>> " and "... "
// Room the console keeps free below its limit.
constexpr std::size_t kReserve = 100;

bool HasPrompt(std::u16string_view line) {
    return line.substr(0, kPromptLength) == u">>> " || line.substr(0, kPromptLength) == u"... ";
}

// The pager's prompt on a line of its own, so that removing it leaves the output whole.
std::u16string MoreLine(const std::u16string& shown) {
    if (shown.empty() || shown.back() == u'\n')
        return CConsoleModel::kMore;
    return std::u16string(u"\r\n") + CConsoleModel::kMore;
}

}  // namespace

// The floor of 256 keeps the unsigned subtractions of the reserve and the pager's prompt from
// wrapping: ShowMoreLines still has 256 - 100 - 11 - 3 = 142 characters of room.
CConsoleModel::CConsoleModel(std::size_t limit) : m_limit(std::max<std::size_t>(limit, 256)) {}

void CConsoleModel::SetText(const std::u16string& text) {
    m_text = text;
    m_carriageReturns = static_cast<std::size_t>(std::count(m_text.begin(), m_text.end(), u'\r'));
    // The widget already shows this text, so the record restarts with everything kept and earlier
    // edits are forgotten.
    m_change = Change{.kept = m_text.size()};
    m_anchor = std::min(m_anchor, m_text.size());
    m_caret = std::min(m_caret, m_text.size());
}

void CConsoleModel::SetSelection(std::size_t anchor, std::size_t caret) {
    m_anchor = std::min(anchor, m_text.size());
    m_caret = std::min(caret, m_text.size());
}

CConsoleModel::Change CConsoleModel::TakeChange() {
    const Change change = m_change;
    m_change = Change{.kept = m_text.size()};
    return change;
}

void CConsoleModel::EraseFront(std::size_t count) {
    count = std::min(count, m_text.size());
    const auto returns =
        static_cast<std::size_t>(std::count(m_text.begin(), m_text.begin() + count, u'\r'));
    m_carriageReturns -= returns;
    m_text.erase(0, count);
    // A cut that reaches past kept removes text the widget has not taken yet, which front and kept
    // cannot express, so the whole text is marked. Otherwise kept moves with the text: with 50
    // characters known and 10 appended, erasing 20 gives front 20 and kept 30.
    if (count > m_change.kept) {
        m_change.all = true;
    } else {
        m_change.front += count;
        m_change.frontReturns += returns;
        m_change.kept -= count;
    }
    // The inner minimum stops the unsigned positions from wrapping; one inside the erased part
    // lands at 0.
    m_anchor -= std::min(m_anchor, count);
    m_caret -= std::min(m_caret, count);
}

void CConsoleModel::ReplaceFrom(std::size_t position, std::u16string_view text) {
    position = std::min(position, m_text.size());
    m_carriageReturns -=
        static_cast<std::size_t>(std::count(m_text.begin() + position, m_text.end(), u'\r'));
    m_carriageReturns += static_cast<std::size_t>(std::count(text.begin(), text.end(), u'\r'));
    m_text.replace(position, std::u16string::npos, text);
    // Several edits may pass before the widget takes the change, so the lowest position counts:
    // all text from there on is reported as new.
    m_change.kept = std::min(m_change.kept, position);
    m_anchor = std::min(m_anchor, m_text.size());
    m_caret = std::min(m_caret, m_text.size());
}

// The change record can only describe a new tail, so an edit in the middle rewrites everything
// after it. The text behind the range is copied before ReplaceFrom alters m_text.
void CConsoleModel::ReplaceRange(std::size_t from, std::size_t to, std::u16string_view text) {
    std::u16string tail(text);
    tail += std::u16string_view(m_text).substr(std::min(to, m_text.size()));
    ReplaceFrom(from, tail);
}

void CConsoleModel::ReplaceAll(std::u16string text) {
    m_text = std::move(text);
    m_carriageReturns = static_cast<std::size_t>(std::count(m_text.begin(), m_text.end(), u'\r'));
    m_change.all = true;
    m_anchor = std::min(m_anchor, m_text.size());
    m_caret = std::min(m_caret, m_text.size());
}

std::size_t CConsoleModel::LastLineStart() const {
    const std::size_t lf = m_text.rfind(u'\n');
    return lf == std::u16string::npos ? 0 : lf + 1;
}

std::size_t CConsoleModel::InputAreaStart() const {
    const std::size_t line = LastLineStart();
    // m_inputStart is a column on the last line, not a position in the text, so it stays right
    // when AppendText drops lines from the front. The minimum covers a last line shorter than the
    // prompt.
    return std::min(m_text.size(), line + (m_waiting ? m_inputStart : kPromptLength));
}

void CConsoleModel::CaretToEnd() {
    m_anchor = m_caret = m_text.size();
}

void CConsoleModel::Changed() {
    if (m_hooks.changed)
        m_hooks.changed();
}

void CConsoleModel::AppendText(const std::u16string& text) {
    const std::size_t n = text.size();
    // With the default limit of 30000, an output of 29900 characters or more is paged, as dropping
    // old text could not make room for it.
    if (n >= m_limit - kReserve) {
        PageOutput(text);
        return;
    }
    if (n + m_text.size() >= m_limit - kReserve) {
        // Leaves one character less than the threshold: 29000 held and 1000 new give a cut of 101,
        // and 29899 remain. The subtraction may wrap for a moment, but the additions bring it
        // back. As n is below the threshold, the cut never exceeds the text.
        std::size_t cut = n + m_text.size() - m_limit + kReserve + 1;
        // The console begins with a whole line; a remainder without one is kept as it is.
        if (const std::size_t lf = m_text.find(u'\n', cut); lf != std::u16string::npos)
            cut = lf + 1;
        EraseFront(cut);
    }
    ReplaceFrom(m_text.size(), text);
    CaretToEnd();
    Changed();
}

void CConsoleModel::PageOutput(const std::u16string& text) {
    const std::size_t room = m_limit - kReserve - kMoreLength - 2;
    std::u16string shown = text.substr(0, room);
    m_pending = text.substr(shown.size());
    // Whole lines only; a first line longer than the room is cut where the room ends.
    if (const std::size_t lf = shown.rfind(u'\n'); lf != std::u16string::npos) {
        // The unfinished last line goes back in front of the pending text, so the next key shows
        // it whole and in order.
        m_pending.insert(0, shown.substr(lf + 1));
        shown.resize(lf + 1);
    }
    ReplaceAll(shown + MoreLine(shown));
    CaretToEnd();
    Changed();
    // Must be set before the wait, because OnKey tests it during the nested loop to send keys to
    // the pager.
    m_paging = true;
    bool ok = false;
    WaitForInput(ok);
    m_paging = false;
    m_counting = false;
    // Text is still pending here when the pager was left early or the wait was cancelled; it is
    // dropped.
    m_pending.clear();
    RemoveMoreLine();
    Changed();
}

std::u16string CConsoleModel::WaitForInput(bool& ok) {
    // A wait inside a wait (the pager while a script reads input) keeps the outer one's
    // prompt for when it ends.
    const bool outerWaiting = m_waiting;
    const std::size_t outerStart = m_inputStart;
    const std::u16string outerPrompt = m_savedPrompt;
    CaretToEnd();
    m_inputStart = m_text.size() - LastLineStart();
    m_savedPrompt = LastLine();
    m_waiting = true;
    // Preset to failure, so a loop that ends without EndInput, or a missing runLoop hook, counts
    // as cancelled.
    m_inputOk = false;
    m_input.clear();
    if (m_hooks.waitingChanged)
        m_hooks.waitingChanged();
    Changed();
    if (m_hooks.runLoop)
        m_hooks.runLoop();
    ok = m_inputOk;
    std::u16string answer = m_input;
    m_waiting = outerWaiting;
    m_inputStart = outerStart;
    m_savedPrompt = outerPrompt;
    if (m_hooks.waitingChanged)
        m_hooks.waitingChanged();
    return answer;
}

void CConsoleModel::EndInput() {
    if (!m_waiting)
        return;
    m_waiting = false;
    const std::u16string line = LastLine();
    if (line.empty()) {
        m_input.clear();
    } else {
        const std::size_t p = line.find(m_savedPrompt);
        // The prompt is searched for because text may have been put before it. After "Name? " the
        // column is 6: "Name? Bob" gives "Bob" from 6, and "xName? Bob" gives it from 7. When the
        // prompt is no longer there, the column alone decides. Enter with nothing typed is a valid
        // empty answer.
        const std::size_t from = p == std::u16string::npos ? m_inputStart : m_inputStart + p;
        m_input = from < line.size() ? line.substr(from) : std::u16string();
    }
    m_inputOk = true;
    if (m_hooks.quitLoop)
        m_hooks.quitLoop();
}

void CConsoleModel::CancelInput() {
    if (!m_waiting)
        return;
    m_waiting = false;
    m_inputOk = false;
    m_input.clear();
    if (m_hooks.quitLoop)
        m_hooks.quitLoop();
}

CConsoleModel::KeyResult CConsoleModel::OnKey(Key key, char16_t character, bool projectOpen) {
    // Comes before the switch, so paged output can be read or left even when no project is open,
    // and no key reaches the widget's own editing.
    if (m_paging) {
        OnPagerKey(key, character);
        return KeyResult::Handled;
    }
    switch (key) {
        case Key::Enter:
            if (!projectOpen)
                return KeyResult::PassOn;
            if (m_waiting)
                EndInput();
            else
                ExecuteInputLine();
            return KeyResult::Handled;
        case Key::Tab:
            // Moves the caret first, so that the tab cannot replace earlier output or the prompt.
            KeepCaretInInputLine();
            {
                const std::size_t at = SelectionStart();
                ReplaceRange(at, SelectionEnd(), u"\t");
                m_anchor = m_caret = at + 1;
            }
            Changed();
            return KeyResult::Handled;
        case Key::Up:
        case Key::Down: {
            auto recall = key == Key::Up ? m_hooks.previous : m_hooks.next;
            // Without a history hook the input area is emptied.
            ReplaceInputLine(recall ? recall() : std::u16string());
            return KeyResult::Handled;
        }
        case Key::Left:
        case Key::Backspace:
            return CanMoveCaretLeft() ? KeyResult::PassOn : KeyResult::Swallowed;
        case Key::ShiftLeft:
            return CanExtendLeft() ? KeyResult::PassOn : KeyResult::Swallowed;
        case Key::Modifier:
        case Key::Copy:
        case Key::Paste:
            return KeyResult::PassOn;
        case Key::Space:
        case Key::Other:
            KeepCaretInInputLine();
            return KeyResult::PassOn;
    }
    return KeyResult::PassOn;
}

void CConsoleModel::OnPagerKey(Key key, char16_t character) {
    const char16_t upper = character >= u'a' && character <= u'z' ? character - 32 : character;
    if (m_counting) {
        if (character >= u'0' && character <= u'9') {
            // Builds the number digit by digit: 2 then 5 gives 0 * 10 + 2 = 2, then 2 * 10 + 5 =
            // 25. The digit is also added to the text, since the widget does not handle the key
            // itself.
            m_count = m_count * 10 + (character - u'0');
            ReplaceFrom(m_text.size(), std::u16string(1, character));
            CaretToEnd();
            Changed();
        } else if (key == Key::Enter) {
            m_counting = false;
            if (m_countSkips)
                SkipLinesThenPage(m_count);
            else
                ShowMoreLines(m_count);
            // Ending the wait lets PageOutput return from WaitForInput; as long as text is
            // pending, the pager stays.
            if (m_pending.empty())
                EndInput();
        } else if (key == Key::Backspace && CanMoveCaretLeft() && SelectionEnd() > 0) {
            ReplaceRange(SelectionEnd() - 1, SelectionEnd(), u"");
            CaretToEnd();
            Changed();
        }
        return;
    }
    if (key == Key::Enter) {
        ShowMoreLines(1);
        if (m_pending.empty())
            EndInput();
    } else if (key == Key::Space) {
        ShowMoreLines(m_pageLines);
        if (m_pending.empty())
            EndInput();
    } else if (upper == u'Q' || upper == u'F') {
        EndInput();
    } else if (upper == u'P' || upper == u'S') {
        RemoveMoreLine();
        m_countSkips = upper == u'S';
        m_count = 0;
        AppendText(u"-- More -- LineCount: ");
        // Taken after AppendText, so the column lies behind the new label and Backspace cannot
        // remove the label.
        m_inputStart = m_text.size() - LastLineStart();
        m_counting = true;
    } else if (upper == u'H') {
        RemoveMoreLine();
        AppendText(u"-- More [Option: psfq=<space><ret>] -- ");
        m_inputStart = m_text.size() - LastLineStart();
    }
}

void CConsoleModel::RemoveMoreLine() {
    const std::size_t start = LastLineStart();
    // Tests the start that all the pager's prompts share, so the line count and help forms are
    // found too. MoreLine puts the prompt on its own line, so erasing the last line loses no
    // output.
    if (m_text.find(u"-- More", start) == std::u16string::npos)
        return;
    ReplaceFrom(start, u"");
    CaretToEnd();
}

// Replaces the prompt with up to the given number of pending lines and a new prompt. The prompt is
// added even when nothing remains; the caller then ends the wait and PageOutput removes it.
void CConsoleModel::ShowMoreLines(int lines) {
    RemoveMoreLine();
    std::u16string out;
    // What one output may hold without being paged again.
    const std::size_t room = m_limit - kReserve - kMoreLength - 3;
    for (int i = 0; i < lines && !m_pending.empty(); ++i) {
        const std::size_t lf = m_pending.find(u'\n');
        std::size_t take = lf == std::u16string::npos ? m_pending.size() : lf + 1;
        // Keeps AppendText below its paging threshold, which would start a pager inside the pager:
        // at a limit of 30000 the room is 29886, and a line break with the prompt adds 13, giving
        // 29899. A line that does not fit stays pending for the next key.
        if (out.size() + take > room) {
            if (!out.empty())
                break;
            take = room;  // a line longer than the console is shown in pieces
        }
        out += m_pending.substr(0, take);
        m_pending.erase(0, take);
    }
    AppendText(out + MoreLine(out));
}

void CConsoleModel::SkipLinesThenPage(int lines) {
    for (int i = 0; i < lines && !m_pending.empty(); ++i) {
        const std::size_t lf = m_pending.find(u'\n');
        m_pending.erase(0, lf == std::u16string::npos ? m_pending.size() : lf + 1);
    }
    ShowMoreLines(m_pageLines);
}

void CConsoleModel::ExecuteInputLine() {
    std::size_t end = m_text.size();
    for (;;) {
        // Walks back from the end over empty lines; end is exclusive. In "a\r\n\r\n" it goes from
        // 5 to 3 to 1 and executes "a". At 0 the search is skipped, because end - 1 would wrap and
        // search the whole text again.
        const std::size_t lf = end == 0 ? std::u16string::npos : m_text.rfind(u'\n', end - 1);
        const std::size_t start = lf == std::u16string::npos ? 0 : lf + 1;
        std::u16string line = m_text.substr(start, end - start);
        if (!line.empty() && line.back() == u'\r')
            line.pop_back();
        if (!line.empty()) {
            if (m_hooks.execute)
                m_hooks.execute(line);
            return;
        }
        if (start == 0)
            return;
        end = start - 1;
        if (end > 0 && m_text[end - 1] == u'\r')
            --end;
    }
}

void CConsoleModel::ReplaceInputLine(const std::u16string& text) {
    const std::size_t from = InputAreaStart();
    ReplaceFrom(from, text);
    CaretToEnd();
    Changed();
}

bool CConsoleModel::CanMoveCaretLeft() const {
    if (!m_waiting) {
        const std::u16string line = LastLine();
        if (line.empty() || !HasPrompt(line))
            return true;
    }
    const std::size_t s = InputAreaStart();
    // At the very start of the input area a selection may still go left, since the key then acts
    // on the selection and not on the prompt.
    return SelectionStart() > s || (SelectionStart() == s && m_anchor != m_caret);
}

bool CConsoleModel::CanExtendLeft() const {
    if (!m_waiting) {
        const std::u16string line = LastLine();
        if (line.empty() || !HasPrompt(line))
            return true;
    }
    return m_caret > InputAreaStart();
}

void CConsoleModel::KeepCaretInInputLine() {
    const std::size_t s = InputAreaStart();
    if (SelectionStart() >= s)
        return;
    // A caret or selection wholly before the input area jumps to the end. A selection across its
    // start is trimmed and keeps its direction: with the area at 10, anchor 6 and caret 14 become
    // 10 and 14.
    if (m_anchor == m_caret || SelectionEnd() <= s)
        CaretToEnd();
    else if (m_anchor < m_caret)
        m_anchor = s;
    else
        m_caret = s;
}

void CConsoleModel::Clear() {
    // The last line keeps its columns, so this also works during a wait.
    EraseFront(LastLineStart());
    CaretToEnd();
    Changed();
}

std::string CConsoleModel::HistoryFile(HistoryFormat format) const {
    std::string out;
    std::size_t start = 0;
    // The bound includes the size, so a text ending in a line break yields one more, empty line.
    // As a script, ">>> x = 1\r\n1\r\n" becomes "x = 1", "#1" and "#".
    while (start <= m_text.size()) {
        std::size_t lf = m_text.find(u'\n', start);
        const bool last = lf == std::u16string::npos;
        std::u16string line = m_text.substr(start, last ? std::u16string::npos : lf - start);
        if (!line.empty() && line.back() == u'\r')
            line.pop_back();
        if (format == HistoryFormat::Script) {
            if (HasPrompt(line))
                line.erase(0, kPromptLength);
            else
                line = u"#" + line;
        }
        out += Utf16ToUtf8(line);
        out += '\n';
        if (last)
            break;
        start = lf + 1;
    }
    return out;
}

std::string CConsoleModel::WithHistoryExtension(const std::string& name, HistoryFormat format) {
    const std::string extension = format == HistoryFormat::Text ? ".txt" : ".py";
    const std::size_t dot = name.rfind('.');
    // Only a matching ending counts: for a script "run.PY" stays, while "run.v2" becomes
    // "run.v2.py".
    if (dot != std::string::npos && EqualsNoCase(name.substr(dot), extension))
        return name;
    return name + extension;
}
