#include "platform/widgets/desktop_panels.h"

#include <QWidget>

#include "platform/widgets/window_system.h"

namespace kestrovane {

void FullScreenPanels::Hide(QWidget& form) {
    form.setWindowState((form.windowState() & ~Qt::WindowMaximized) | Qt::WindowFullScreen);
}

void FullScreenPanels::Show(QWidget& form) {
    if (form.windowState() & Qt::WindowFullScreen) form.setWindowState(form.windowState() & ~Qt::WindowFullScreen);
}

std::unique_ptr<DesktopPanels> FindDesktopPanels() {
    // Desktops under X11 and Wayland have window managers that honour the
    // full-screen state; the offscreen and minimal platforms have no panels.
    if (WindowSystemShows()) return std::make_unique<FullScreenPanels>();
    return nullptr;
}

}  // namespace kestrovane
