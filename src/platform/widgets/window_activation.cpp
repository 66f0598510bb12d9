#include "platform/widgets/window_activation.h"

#include <qpa/qplatformnativeinterface.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "platform/log.h"
#include "platform/widgets/window_system.h"

namespace kestrovane {

namespace {

using SetTime = void (*)(QScreen*, xcb_timestamp_t);

xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    if (reply == nullptr) return XCB_ATOM_NONE;
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
}

// The startup notification's "remove" message, sent to the root window in
// pieces of 20 bytes as the protocol has it: whoever shows the launch
// feedback (a panel, the window manager) stops it.
void EndStartupNotification(const std::string& startupId) {
    const auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || x11->connection() == nullptr) return;
    xcb_connection_t* connection = x11->connection();
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_atom_t begin = Atom(connection, "_NET_STARTUP_INFO_BEGIN");
    const xcb_atom_t more = Atom(connection, "_NET_STARTUP_INFO");
    if (screen == nullptr || begin == XCB_ATOM_NONE || more == XCB_ATOM_NONE) return;
    // The value is quoted, with a backslash before a quote or a backslash.
    std::string message = "remove: ID=\"";
    for (const char c : startupId) {
        if (c == '"' || c == '\\') message += '\\';
        message += c;
    }
    message += '"';
    message += '\0';
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 8;
    event.window = screen->root;
    for (size_t sent = 0; sent < message.size(); sent += 20) {
        event.type = sent == 0 ? begin : more;
        std::memset(event.data.data8, 0, sizeof event.data.data8);
        std::memcpy(event.data.data8, message.data() + sent, std::min<size_t>(20, message.size() - sent));
        xcb_send_event(connection, 0, screen->root, XCB_EVENT_MASK_PROPERTY_CHANGE,
                       reinterpret_cast<const char*>(&event));
    }
    xcb_flush(connection);
}

// Names the launch on the window (_NET_STARTUP_ID), before it asks to come to
// the front: the window manager ties the request to the launch the user
// made, and its time to the user's action.
void NameTheLaunch(QWidget& window, const std::string& startupId) {
    const auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || x11->connection() == nullptr) return;
    xcb_connection_t* connection = x11->connection();
    const xcb_atom_t property = Atom(connection, "_NET_STARTUP_ID");
    const xcb_atom_t utf8 = Atom(connection, "UTF8_STRING");
    if (property == XCB_ATOM_NONE || utf8 == XCB_ATOM_NONE) return;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window.winId()), property, utf8, 8,
                        static_cast<uint32_t>(startupId.size()), startupId.data());
    xcb_flush(connection);
}

// Makes the time of the user's action the one Qt gives with its request to
// the window manager, which lets a window come to the front only for an
// action newer than the last one in the window that has the keyboard.
void TakeStartupTime(QWidget& window, const std::string& startupId) {
    const std::optional<unsigned> time = StartupIdTime(startupId);
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    QScreen* screen = window.windowHandle() != nullptr ? window.windowHandle()->screen() : nullptr;
    if (!time || native == nullptr || screen == nullptr) return;
    for (const char* function : {"setapptime", "setappusertime"}) {
        // Qt hands its functions out under one type; this one takes the time.
        const auto found = reinterpret_cast<void (*)()>(native->nativeResourceFunctionForScreen(function));
        if (found != nullptr) reinterpret_cast<SetTime>(found)(screen, *time);
    }
}

}  // namespace

void RaiseWindow(QWidget& window, const Activation& activation) {
    const bool x11 = OnX11();
    if (x11 && !activation.startupId.empty()) {
        NameTheLaunch(window, activation.startupId);
        TakeStartupTime(window, activation.startupId);
    }
    // Qt's Wayland shell integration hands this token to the compositor with
    // the window's next activation request, once.
    if (OnWayland() && !activation.activationToken.empty()) {
        qputenv("XDG_ACTIVATION_TOKEN", QByteArray::fromStdString(activation.activationToken));
    }
    if (window.isMinimized()) window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    window.raise();
    window.activateWindow();
    if (x11 && !activation.startupId.empty()) EndStartupNotification(activation.startupId);
    qCInfo(LogPlatform, "raised the window (startup id \"%s\", activation token \"%s\")", activation.startupId.c_str(),
           activation.activationToken.c_str());
}

}  // namespace kestrovane
