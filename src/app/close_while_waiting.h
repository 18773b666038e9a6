#pragma once

#include <QAbstractNativeEventFilter>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>

// The window manager's close box of the main window while a probe command waits. The window
// system's request reaches no close event then: the event loop holds user input back, and
// the cancel window blocks the main window. The request is answered by closing the main
// window from the event loop, which says why the window stays while the command runs.
class CCloseWhileWaiting : public QAbstractNativeEventFilter {
public:
    // waiting: true while a probe command runs.
    CCloseWhileWaiting(QWidget& mainWindow, std::function<bool()> waiting);
    ~CCloseWhileWaiting() override;
    CCloseWhileWaiting(const CCloseWhileWaiting&) = delete;
    CCloseWhileWaiting& operator=(const CCloseWhileWaiting&) = delete;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    bool IsMainWindowCloseRequest(const void* message) const;

    QPointer<QWidget> m_main;
    std::function<bool()> m_waiting;
    std::uint32_t m_protocolsAtom = 0;
    std::uint32_t m_deleteWindowAtom = 0;
};
