/*
 * Talks to the X server over Qt's own xcb connection, to measure a window with its frame and to
 * send it close and move requests. Requests to the window manager go as client messages to the
 * root window, while the delete request goes straight to the program's window. The functions need
 * Qt to run on its xcb platform, since the connection comes from there.
 */
#include "x_window.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWidget>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

// Climbs from the program's window through its parents until the next parent is the root, then
// measures the window reached. With a client inside one decoration window, the first pass moves to
// the decoration and sets framed, and the second stops there. A failed query returns an empty
// XFrame.
XFrame FrameOf(const QWidget& window) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11->connection();
    auto outer = static_cast<xcb_window_t>(window.winId());
    XFrame frame;
    for (;;) {
        xcb_query_tree_reply_t* tree =
            xcb_query_tree_reply(connection, xcb_query_tree(connection, outer), nullptr);
        if (tree == nullptr)
            return {};
        const bool top = tree->parent == tree->root;
        // Copied out because the reply is freed before the value is used.
        const xcb_window_t parent = tree->parent;
        std::free(tree);
        if (top)
            break;
        outer = parent;
        frame.framed = true;
    }
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, outer), nullptr);
    if (geometry == nullptr)
        return {};
    // X reports the size without the border but the position at the border's outer corner, so just
    // the size is widened: 800 with a border of 1 gives 802.
    const int border = geometry->border_width;
    frame.geometry = QRect(geometry->x, geometry->y, geometry->width + 2 * border,
                           geometry->height + 2 * border);
    std::free(geometry);
    return frame;
}

namespace {

std::uint32_t InternAtom(xcb_connection_t* connection, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection,
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr);
    // The 0 passed above lets the server create a name it does not know, so an atom of 0 here
    // means the request failed.
    const std::uint32_t atom = reply ? reply->atom : 0;
    std::free(reply);
    return atom;
}

// A client message about the window to the window manager, as pagers and title bars send.
void SendToWindowManager(xcb_connection_t* connection, xcb_window_t window, const char* name,
                         std::initializer_list<std::uint32_t> data) {
    const std::uint32_t atom = InternAtom(connection, name);
    if (atom == 0)
        return;
    xcb_client_message_event_t request{};
    request.response_type = XCB_CLIENT_MESSAGE;
    // Format 32 carries five 32-bit items, so data may hold at most five values. Those not given
    // stay zero from the initialisation.
    request.format = 32;
    request.window = window;
    request.type = atom;
    std::copy(data.begin(), data.end(), request.data.data32);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    // A window manager selects substructure redirection on the root window, and this mask is what
    // makes the event reach it.
    xcb_send_event(connection, 0, screen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&request));
    // Xcb buffers requests, and with no reply awaited the event could otherwise stay unsent.
    xcb_flush(connection);
}

void SendCloseRequest(xcb_connection_t* connection, xcb_window_t window) {
    // The second value: from a pager or the user, not from the program.
    SendToWindowManager(connection, window, "_NET_CLOSE_WINDOW", {XCB_CURRENT_TIME, 2});
}

xcb_connection_t* ProgramConnection() {
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

}  // namespace

void AskWindowManagerToClose(const QWidget& window) {
    SendCloseRequest(ProgramConnection(), static_cast<xcb_window_t>(window.winId()));
}

// Delivers the message a window manager would send after a close request, without involving one.
// The empty event mask directs it to the client that created the window.
void SendDeleteRequest(const QWidget& window) {
    xcb_connection_t* connection = ProgramConnection();
    const auto id = static_cast<xcb_window_t>(window.winId());
    xcb_client_message_event_t request{};
    request.response_type = XCB_CLIENT_MESSAGE;
    request.format = 32;
    request.window = id;
    request.type = InternAtom(connection, "WM_PROTOCOLS");
    request.data.data32[0] = InternAtom(connection, "WM_DELETE_WINDOW");
    request.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(connection, 0, id, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&request));
    xcb_flush(connection);
}

// The flags word is 1 + 256 + 512 + 8192 = 8961. The width and height bits are not set, so the
// size is left alone. A negative coordinate travels as its two's complement bits.
void AskWindowManagerToMove(const QWidget& window, QPoint topLeft) {
    // North-west gravity (the frame's corner), x and y given, from a pager or the user.
    SendToWindowManager(ProgramConnection(), static_cast<xcb_window_t>(window.winId()),
                        "_NET_MOVERESIZE_WINDOW",
                        {1u | (1u << 8) | (1u << 9) | (2u << 12),
                         static_cast<std::uint32_t>(topLeft.x()),
                         static_cast<std::uint32_t>(topLeft.y())});
}
