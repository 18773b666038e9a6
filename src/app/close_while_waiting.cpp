/*
 * Catches the window manager's close request for the main window when the window could not take
 * it, and answers it later by calling close. The native filter recognises the request, sets
 * m_pending and queues Answer, which either closes the window or tries again while a dialog is
 * open. A separate helper runs one pass of the event loop with user input filtered out.
 */
#include "app/close_while_waiting.h"

#include <QApplication>
#include <QTimer>
#include <QWindow>

#include <utility>

#ifdef KELMORA_HAVE_XCB
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <string_view>

namespace {

// The 0 for only_if_exists makes the server create an unknown atom. A failed request gives 0, and
// the reply belongs to the caller, hence the free.
std::uint32_t InternAtom(xcb_connection_t* connection, std::string_view name) {
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.data());
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const std::uint32_t atom = reply ? reply->atom : 0;
    std::free(reply);
    return atom;
}

}  // namespace
#endif

CCloseWhileWaiting::CCloseWhileWaiting(QWidget& mainWindow, std::function<bool()> waiting)
    : m_main(&mainWindow), m_waiting(std::move(waiting)) {
#ifdef KELMORA_HAVE_XCB
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (xcb_connection_t* connection = x11 ? x11->connection() : nullptr) {
        m_protocolsAtom = InternAtom(connection, "WM_PROTOCOLS");
        m_deleteWindowAtom = InternAtom(connection, "WM_DELETE_WINDOW");
    }
#endif
    QCoreApplication::instance()->installNativeEventFilter(this);
}

CCloseWhileWaiting::~CCloseWhileWaiting() {
    QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool CCloseWhileWaiting::IsMainWindowCloseRequest(const void* message) const {
#ifdef KELMORA_HAVE_XCB
    if (!m_main || !m_main->windowHandle() || m_deleteWindowAtom == 0)
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks events sent by another client, as window managers do: 0xA1 & 0x7F is 0x21,
    // or 33, the client message type.
    if ((event->response_type & 0x7F) != XCB_CLIENT_MESSAGE)
        return false;
    const auto* client = static_cast<const xcb_client_message_event_t*>(message);
    return client->format == 32 && client->type == m_protocolsAtom &&
           client->data.data32[0] == m_deleteWindowAtom &&
           client->window == m_main->windowHandle()->winId();
#else
    (void)message;
    return false;
#endif
}

bool CCloseWhileWaiting::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t" || !IsMainWindowCloseRequest(message))
        return false;
    // Unblocked and idle, the main window takes the request as its close event.
    if (!m_waiting() && !QApplication::activeModalWidget())
        return false;
    // Answered from the event loop, not from inside the window system's event handling.
    m_pending = true;
    QTimer::singleShot(0, this, [this] { Answer(); });
    return true;
}

namespace {

class InputDrop final : public QObject {
public:
    // Returning true drops the event. Drag and drop is listed by name because isInputEvent does
    // not cover all of it.
    bool eventFilter(QObject*, QEvent* event) override {
        if (QApplication::activeModalWidget())
            return false;  // the dialog's modality decides
        switch (event->type()) {
            case QEvent::DragEnter:
            case QEvent::DragMove:
            case QEvent::Drop:
                return true;
            default:
                return event->isInputEvent();
        }
    }
};

}  // namespace

// The filter lives on the stack and is taken off again before it goes out of scope.
void ServeEventsWithoutInput() {
    InputDrop drop;
    QCoreApplication::instance()->installEventFilter(&drop);
    QApplication::processEvents();
    QCoreApplication::instance()->removeEventFilter(&drop);
}

void CCloseWhileWaiting::Answer() {
    // Several requests may queue several calls; the first to close clears m_pending and the rest
    // stop here. m_main turns null if the window is destroyed.
    if (!m_pending || !m_main)
        return;
    // A dialog of a command that no longer waits for the probe: the close follows it.
    if (!m_waiting() && QApplication::activeModalWidget()) {
        QTimer::singleShot(100, this, [this] { Answer(); });
        return;
    }
    m_pending = false;
    m_main->close();
}
