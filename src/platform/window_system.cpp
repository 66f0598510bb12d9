/*
 * Tells the window system from Qt's platform plugin name; "wayland" is a prefix, so "wayland-egl"
 * matches too.
 */
#include "platform/window_system.h"

#include <QGuiApplication>
#include <QString>

namespace kestrovane {

bool OnWayland() { return QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

bool OnX11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

bool WindowSystemShows() { return OnWayland() || OnX11(); }

}  // namespace kestrovane
