// A pointer for the Wayland tests: moves to a place on the screen and clicks
// there, through wlroots' virtual pointer protocol (the compositor treats it
// as a real mouse).
//
//   kestrovane_wl_pointer WIDTH HEIGHT STEP...
//   STEP: move X Y | click left|right|middle | press B | release B | wait MS
//         | hold
//
// The screen is WIDTH x HEIGHT; every step is sent and the compositor has
// received it before the next one (each ends with a round trip). "hold"
// keeps the pointer plugged in until the program is ended: a seat without a
// pointer has clients drop theirs, and a client that makes its pointer anew
// when one is plugged in would miss the first click made through it.

#include <linux/input-event-codes.h>
#include <wayland-client.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "virtual-pointer-client.h"

namespace {

wl_seat* seat = nullptr;
zwlr_virtual_pointer_manager_v1* manager = nullptr;

void Global(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && seat == nullptr) {
        seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0) {
        manager = static_cast<zwlr_virtual_pointer_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
    }
}

void GlobalRemove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener kRegistry{Global, GlobalRemove};

uint32_t Now() {
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

int Button(const std::string& name) {
    if (name == "left" || name == "1") return BTN_LEFT;
    if (name == "middle" || name == "2") return BTN_MIDDLE;
    if (name == "right" || name == "3") return BTN_RIGHT;
    return -1;
}

int Usage(const char* why) {
    std::fprintf(stderr, "kestrovane_wl_pointer: %s\n", why);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return Usage("usage: WIDTH HEIGHT STEP...");
    const auto width = static_cast<uint32_t>(std::atoi(argv[1]));
    const auto height = static_cast<uint32_t>(std::atoi(argv[2]));
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) return Usage("no Wayland display");
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistry, nullptr);
    wl_display_roundtrip(display);
    if (manager == nullptr) return Usage("the compositor offers no virtual pointer");
    zwlr_virtual_pointer_v1* pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager, seat);
    wl_display_roundtrip(display);

    for (int i = 3; i < argc; ++i) {
        const std::string step = argv[i];
        auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : ""; };
        if (step == "move") {
            const auto x = static_cast<uint32_t>(std::atoi(next()));
            const auto y = static_cast<uint32_t>(std::atoi(next()));
            zwlr_virtual_pointer_v1_motion_absolute(pointer, Now(), x, y, width, height);
            zwlr_virtual_pointer_v1_frame(pointer);
        } else if (step == "click" || step == "press" || step == "release") {
            const int button = Button(next());
            if (button < 0) return Usage("unknown button");
            if (step != "release") {
                zwlr_virtual_pointer_v1_button(pointer, Now(), button, WL_POINTER_BUTTON_STATE_PRESSED);
                zwlr_virtual_pointer_v1_frame(pointer);
            }
            if (step == "click") {
                wl_display_roundtrip(display);
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
            }
            if (step != "press") {
                zwlr_virtual_pointer_v1_button(pointer, Now(), button, WL_POINTER_BUTTON_STATE_RELEASED);
                zwlr_virtual_pointer_v1_frame(pointer);
            }
        } else if (step == "hold") {
            while (wl_display_dispatch(display) >= 0) {
            }
            return 0;
        } else if (step == "wait") {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(next())));
        } else {
            return Usage(("unknown step " + step).c_str());
        }
        if (wl_display_roundtrip(display) < 0) return Usage("the compositor went away");
    }
    wl_display_disconnect(display);
    return 0;
}
