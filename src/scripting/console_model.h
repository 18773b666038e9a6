#pragma once

#include <cstddef>
#include <functional>
#include <string>

// The script console apart from its widget: the text (UTF-16, CR LF line breaks), the caret
// and selection, the input area after the prompt, the nested input waits, the "-- More -- "
// pager and the history file formats. The widget shows the text and hands its keys here.
//
// Limit: the text the console holds at most (L); output near it drops the oldest lines, and
// one output too long for it is paged.
class CConsoleModel {
public:
    enum class Key { Enter, Space, Backspace, Left, Up, Down, Tab, Modifier, Copy, Paste, Other };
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
    // The widget's text and selection after its own handling of a key.
    void SetText(const std::u16string& text) { m_text = text; }
    void SetSelection(std::size_t anchor, std::size_t caret);
    std::size_t SelectionStart() const { return m_selStart; }
    std::size_t SelectionEnd() const { return m_selEnd; }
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

    std::size_t m_limit;
    int m_pageLines = 20;
    Hooks m_hooks;
    std::u16string m_text;
    std::size_t m_selStart = 0;
    std::size_t m_selEnd = 0;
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
