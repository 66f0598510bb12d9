// The launcher's part in Wayland's xdg-activation for the Wayland tests:
// asks the compositor for an activation token (as a panel or a file manager
// does before it starts a program) and prints it. The tests give it to a
// start as XDG_ACTIVATION_TOKEN.

#include <wayland-client.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "xdg-activation-client.h"

namespace {

xdg_activation_v1* activation = nullptr;
std::string token;
bool done = false;

void Global(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    if (std::strcmp(interface, xdg_activation_v1_interface.name) == 0) {
        activation = static_cast<xdg_activation_v1*>(wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1));
    }
}

void GlobalRemove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener kRegistry{Global, GlobalRemove};

void Done(void*, xdg_activation_token_v1*, const char* given) {
    token = given;
    done = true;
}

const xdg_activation_token_v1_listener kToken{Done};

}  // namespace

int main() {
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "kestrovane_wl_token: cannot reach the Wayland display\n");
        return 1;
    }
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistry, nullptr);
    wl_display_roundtrip(display);
    if (activation == nullptr) {
        std::fprintf(stderr, "kestrovane_wl_token: the compositor offers no xdg_activation_v1\n");
        return 1;
    }
    xdg_activation_token_v1* request = xdg_activation_v1_get_activation_token(activation);
    xdg_activation_token_v1_add_listener(request, &kToken, nullptr);
    xdg_activation_token_v1_set_app_id(request, "Kestrovane");
    xdg_activation_token_v1_commit(request);
    while (!done && wl_display_dispatch(display) != -1) {
    }
    if (!done) return 1;
    std::printf("%s\n", token.c_str());
    xdg_activation_token_v1_destroy(request);
    wl_display_disconnect(display);
    return 0;
}
