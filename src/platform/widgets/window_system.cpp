/*
 * Tells the window system from the name of Qt's platform plugin, and judges separately whether a
 * display is there to connect to. The second part reads only environment variables and looks for a
 * socket's path, so it can run before a QGuiApplication exists. It connects to nothing itself.
 */
#include "platform/widgets/window_system.h"

#include <sys/stat.h>

#include <QGuiApplication>
#include <QString>
#include <cstdlib>
#include <sstream>

namespace kestrovane {

bool OnWayland() { return QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

bool OnX11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

bool WindowSystemShows() { return OnWayland() || OnX11(); }

namespace {

std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// One entry of QT_QPA_PLATFORM: a plugin name, with its options after ':'.
bool MayReach(const std::string& platform) {
    const std::string name = platform.substr(0, platform.find(':'));
    // An entry may name its display itself, as in "xcb:display=:1", and then DISPLAY is not
    // needed.
    if (name == "xcb") return !Variable("DISPLAY").empty() || platform.find("display=") != std::string::npos;
    if (name.rfind("wayland", 0) == 0) {
        if (!Variable("WAYLAND_DISPLAY").empty()) return true;
        // Qt's Wayland plugin connects to wayland-0 when no display is named.
        const std::string runtime = Variable("XDG_RUNTIME_DIR");
        struct stat found {};
        return !runtime.empty() && ::stat((runtime + "/wayland-0").c_str(), &found) == 0;
    }
    // Other plugins, and an empty entry, are not checked and count as reachable.
    return true;
}

}  // namespace

std::optional<std::string> NoDisplayReason() {
    const std::string asked = Variable("QT_QPA_PLATFORM");
    std::istringstream platforms(asked.empty() ? "xcb;wayland" : asked);
    // One reachable entry is enough: with only WAYLAND_DISPLAY set, "xcb" fails, "wayland" passes
    // and no reason is given.
    for (std::string platform; std::getline(platforms, platform, ';');) {
        if (MayReach(platform)) return std::nullopt;
    }
    if (asked.empty())
        return "no display to show the window on: neither DISPLAY (X11) nor WAYLAND_DISPLAY (Wayland) is set";
    return "no display to show the window on for QT_QPA_PLATFORM=" + asked;
}

bool TellWhenNoDisplay(std::ostream& err) {
    const std::optional<std::string> why = NoDisplayReason();
    if (why) err << "kestrovane: " << *why << ".\n";
    return why.has_value();
}

}  // namespace kestrovane
