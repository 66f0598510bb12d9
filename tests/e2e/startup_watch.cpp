// Plays the launcher's part in the startup notification of an X11 desktop
// (what a panel or a file manager does when it starts a program): makes a
// startup id stamped with the X server's time now, announces it ("new:"),
// prints it, then prints every startup notification message sent on the
// display, one a line, until it is killed. The end-to-end tests give the id
// to a start as DESKTOP_STARTUP_ID and wait for its "remove:".

#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    if (reply == nullptr) return XCB_ATOM_NONE;
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
}

void Send(xcb_connection_t* connection, xcb_window_t root, xcb_window_t from, xcb_atom_t begin, xcb_atom_t more,
          std::string message) {
    message += '\0';
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 8;
    event.window = from;
    for (size_t sent = 0; sent < message.size(); sent += 20) {
        event.type = sent == 0 ? begin : more;
        std::memset(event.data.data8, 0, sizeof event.data.data8);
        std::memcpy(event.data.data8, message.data() + sent, std::min<size_t>(20, message.size() - sent));
        xcb_send_event(connection, 0, root, XCB_EVENT_MASK_PROPERTY_CHANGE, reinterpret_cast<const char*>(&event));
    }
    xcb_flush(connection);
}

}  // namespace

int main() {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection) != 0) {
        std::fprintf(stderr, "cannot reach the X display\n");
        return 1;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_atom_t begin = Atom(connection, "_NET_STARTUP_INFO_BEGIN");
    const xcb_atom_t more = Atom(connection, "_NET_STARTUP_INFO");
    const xcb_atom_t stamp = Atom(connection, "KESTROVANE_TEST_TIME");
    // An unmapped window of our own: a change of its property tells the
    // server's time; the messages go out from it.
    const xcb_window_t own = xcb_generate_id(connection);
    const uint32_t ownEvents = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, own, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &ownEvents);
    const uint32_t rootEvents = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(connection, screen->root, XCB_CW_EVENT_MASK, &rootEvents);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, own, stamp, XCB_ATOM_STRING, 8, 1, "x");
    xcb_flush(connection);
    std::string id;
    std::string message;
    while (xcb_generic_event_t* event = xcb_wait_for_event(connection)) {
        const uint8_t type = event->response_type & 0x7F;
        if (type == XCB_PROPERTY_NOTIFY && id.empty()) {
            const auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(event);
            if (notify->window == own) {
                id = "kestrovane-test-" + std::to_string(::getpid()) + "_TIME" + std::to_string(notify->time);
                std::printf("id %s\n", id.c_str());
                std::fflush(stdout);
                Send(connection, screen->root, own, begin, more, "new: ID=\"" + id + "\" NAME=\"Kestrovane\" SCREEN=0");
            }
        } else if (type == XCB_CLIENT_MESSAGE) {
            const auto* client = reinterpret_cast<xcb_client_message_event_t*>(event);
            if (client->format == 8 && (client->type == begin || client->type == more)) {
                if (client->type == begin) message.clear();
                const char* data = reinterpret_cast<const char*>(client->data.data8);
                const size_t length = strnlen(data, 20);
                message.append(data, length);
                if (length < 20) {
                    std::printf("message %s\n", message.c_str());
                    std::fflush(stdout);
                    message.clear();
                }
            }
        }
        std::free(event);
    }
    return 0;
}
