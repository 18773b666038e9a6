#include "x_window.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWidget>

#include <cstdlib>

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
    const int border = geometry->border_width;
    frame.geometry = QRect(geometry->x, geometry->y, geometry->width + 2 * border,
                           geometry->height + 2 * border);
    std::free(geometry);
    return frame;
}

namespace {

void SendCloseRequest(xcb_connection_t* connection, xcb_window_t window) {
    const char name[] = "_NET_CLOSE_WINDOW";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, sizeof name - 1, name), nullptr);
    if (atom == nullptr)
        return;
    xcb_client_message_event_t request{};
    request.response_type = XCB_CLIENT_MESSAGE;
    request.format = 32;
    request.window = window;
    request.type = atom->atom;
    request.data.data32[0] = XCB_CURRENT_TIME;
    request.data.data32[1] = 2;  // from a pager or the user, not from the program
    std::free(atom);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    xcb_send_event(connection, 0, screen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&request));
    xcb_flush(connection);
}

}  // namespace

void AskWindowManagerToClose(const QWidget& window) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    SendCloseRequest(x11->connection(), static_cast<xcb_window_t>(window.winId()));
}

std::thread AskWindowManagerToCloseAfter(const QWidget& window, std::chrono::milliseconds pause) {
    const auto id = static_cast<xcb_window_t>(window.winId());
    return std::thread([id, pause] {
        std::this_thread::sleep_for(pause);
        xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection) == 0)
            SendCloseRequest(connection, id);
        xcb_disconnect(connection);
    });
}

void AskWindowManagerToMove(const QWidget& window, QPoint topLeft) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11->connection();
    const char name[] = "_NET_MOVERESIZE_WINDOW";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, sizeof name - 1, name), nullptr);
    if (atom == nullptr)
        return;
    xcb_client_message_event_t request{};
    request.response_type = XCB_CLIENT_MESSAGE;
    request.format = 32;
    request.window = static_cast<xcb_window_t>(window.winId());
    request.type = atom->atom;
    // North-west gravity (the frame's corner), x and y given, from a pager or the user.
    request.data.data32[0] = 1u | (1u << 8) | (1u << 9) | (2u << 12);
    request.data.data32[1] = static_cast<std::uint32_t>(topLeft.x());
    request.data.data32[2] = static_cast<std::uint32_t>(topLeft.y());
    std::free(atom);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    xcb_send_event(connection, 0, screen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&request));
    xcb_flush(connection);
}
