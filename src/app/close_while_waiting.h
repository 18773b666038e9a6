#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>

// The window manager's close box of the main window while the window cannot take it: while
// a probe command waits (the event loop holds user input back, and the cancel window blocks
// the main window) or while a modal dialog blocks the main window, the window system's
// request reaches no close event. Each such request is kept until it is answered: while a
// probe command runs, by closing the main window from the event loop, which says why the
// window stays; otherwise once no dialog blocks the main window any more, by the ordinary
// close with its save question.
class CCloseWhileWaiting : public QObject, public QAbstractNativeEventFilter {
public:
    // waiting: true while a probe command runs.
    CCloseWhileWaiting(QWidget& mainWindow, std::function<bool()> waiting);
    ~CCloseWhileWaiting() override;
    CCloseWhileWaiting(const CCloseWhileWaiting&) = delete;
    CCloseWhileWaiting& operator=(const CCloseWhileWaiting&) = delete;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    bool IsMainWindowCloseRequest(const void* message) const;
    // Answers the kept request now, or later while a dialog still blocks the main window.
    void Answer();

    QPointer<QWidget> m_main;
    std::function<bool()> m_waiting;
    bool m_pending = false;
    std::uint32_t m_protocolsAtom = 0;
    std::uint32_t m_deleteWindowAtom = 0;
};

// One pass of the event loop while a probe command waits for a probe another program holds:
// everything is served, the main window's close request among them, but user input to windows
// that no dialog of the wait owns is dropped.
void ServeEventsWithoutInput();
