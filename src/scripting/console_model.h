#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

// The script console apart from its widget: the text (UTF-16, CR LF line breaks), the caret
// and selection, the input area after the prompt, the nested input waits, the "-- More -- "
// pager and the history file formats. The widget shows the text and hands its keys here.
//
// Limit: the text the console holds at most (L); output near it drops the oldest lines, and
// one output too long for it is paged.
class CConsoleModel {
public:
    enum class Key {
        Enter,
        Space,
        Backspace,
        Left,
        ShiftLeft,
        Up,
        Down,
        Tab,
        Modifier,
        Copy,
        Paste,
        Other
    };
    // What the widget does with a key after the model saw it.
    enum class KeyResult {
        Handled,    // the model acted; the widget shows the model again
        Swallowed,  // nothing happens
        PassOn,     // the widget's own handling, then the model takes the widget's text
    };
    enum class HistoryFormat { Text, Script };

    // The program's hooks. runLoop runs a nested loop until quitLoop is called; execute
    // runs a console line; previous/next give history lines; changed tells the widget to
    // show the model again; waitingChanged that a wait began or ended.
    struct Hooks {
        std::function<void()> runLoop;
        std::function<void()> quitLoop;
        std::function<void(const std::u16string&)> execute;
        std::function<std::u16string()> previous;
        std::function<std::u16string()> next;
        std::function<void()> changed;
        std::function<void()> waitingChanged;
    };

    static constexpr const char16_t* kMore = u"-- More -- ";

    explicit CConsoleModel(std::size_t limit = 30000);
    void SetHooks(Hooks hooks) { m_hooks = std::move(hooks); }
    std::size_t Limit() const { return m_limit; }
    // Lines of one page of the pager (the widget sets it from its height).
    void SetPageLines(int lines) { m_pageLines = lines > 1 ? lines : 1; }

    const std::u16string& Text() const { return m_text; }
    // The carriage returns in the text (the widget shows CR LF as one line break).
    std::size_t CarriageReturns() const { return m_carriageReturns; }
    // The widget's text and selection after its own handling of a key: the widget shows
    // the model as it is now.
    void SetText(const std::u16string& text);
    // The anchor stays where the selection began; the caret is the end that moves.
    void SetSelection(std::size_t anchor, std::size_t caret);
    std::size_t SelectionStart() const { return std::min(m_anchor, m_caret); }
    std::size_t SelectionEnd() const { return std::max(m_anchor, m_caret); }
    std::size_t Anchor() const { return m_anchor; }
    std::size_t Caret() const { return m_caret; }

    // How the text changed since the widget last took a change: all of it, or the first
    // `front` characters (holding `frontReturns` carriage returns) went and, of what
    // remains, the text from `kept` on is new. The edits of output happen at the two ends,
    // so the widget follows them without taking the whole text again.
    struct Change {
        bool all = false;
        std::size_t front = 0;
        std::size_t frontReturns = 0;
        std::size_t kept = 0;
    };
    Change TakeChange();
    std::size_t LastLineStart() const;
    std::u16string LastLine() const { return m_text.substr(LastLineStart()); }
    // Where typing starts on the last line: after the wait's prompt while waiting, else
    // after ">>> " or "... ".
    std::size_t InputAreaStart() const;

    bool IsWaiting() const { return m_waiting; }
    bool IsPaging() const { return m_paging; }
    bool IsCounting() const { return m_counting; }
    const std::u16string& Pending() const { return m_pending; }

    // Output at the end (caret follows); near the limit the oldest whole lines go, an output
    // too long for the console is paged.
    void AppendText(const std::u16string& text);
    // Runs the nested loop until a line is ended (Enter) and returns it; ok is false when
    // the wait was cancelled.
    std::u16string WaitForInput(bool& ok);
    // Ends the wait with the text typed after its prompt.
    void EndInput();
    // Ends the wait without an answer (the project or the program is closing).
    void CancelInput();

    // A key in the console; projectOpen gates Enter as the program's commands are gated.
    KeyResult OnKey(Key key, char16_t character, bool projectOpen);
    // The last line that is not empty (with its prompt), handed to the execute hook.
    void ExecuteInputLine();
    // The input area becomes the text (history recall).
    void ReplaceInputLine(const std::u16string& text);
    bool CanMoveCaretLeft() const;
    // Shift+Left moves the caret, not the selection's start: it stops at the input area.
    bool CanExtendLeft() const;
    void KeepCaretInInputLine();
    // Only the last line stays.
    void Clear();

    // The console as a file: each line and "\n"; the script format keeps the lines typed
    // after a prompt (without it) and comments out the others.
    std::string HistoryFile(HistoryFormat format) const;
    // ".txt" or ".py" appended unless the name already ends in it (any case).
    static std::string WithHistoryExtension(const std::string& name, HistoryFormat format);

private:
    void PageOutput(const std::u16string& text);
    void OnPagerKey(Key key, char16_t character);
    void RemoveMoreLine();
    void ShowMoreLines(int lines);
    void SkipLinesThenPage(int lines);
    void CaretToEnd();
    void Changed();
    // Every edit of the text goes through these, so the change record stays true.
    void EraseFront(std::size_t count);
    void ReplaceFrom(std::size_t position, std::u16string_view text);
    void ReplaceRange(std::size_t from, std::size_t to, std::u16string_view text);
    void ReplaceAll(std::u16string text);

    std::size_t m_limit;
    int m_pageLines = 20;
    Hooks m_hooks;
    std::u16string m_text;
    std::size_t m_carriageReturns = 0;
    Change m_change;
    std::size_t m_anchor = 0;
    std::size_t m_caret = 0;
    bool m_waiting = false;
    bool m_inputOk = false;
    std::size_t m_inputStart = 0;
    std::u16string m_savedPrompt;
    std::u16string m_input;
    std::u16string m_pending;
    bool m_paging = false;
    bool m_counting = false;
    int m_count = 0;
    bool m_countSkips = false;
};
