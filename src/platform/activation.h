#pragma once
// What the desktop gives a start to bring a window to the front with: a
// window manager or compositor raises a window for another program only with
// proof of the user's action. A later start passes it to the running copy,
// which raises its window with it (platform/widgets/window_activation.h).

#include <optional>
#include <string>

namespace kestrovane {

// What the desktop gave a start to raise its window with.
struct Activation {
    std::string startupId;        // X11 startup notification (DESKTOP_STARTUP_ID)
    std::string activationToken;  // Wayland xdg-activation (XDG_ACTIVATION_TOKEN)
};

// The X server time a startup id carries ("..._TIME<time>"), if any.
std::optional<unsigned> StartupIdTime(const std::string& startupId);

}  // namespace kestrovane
