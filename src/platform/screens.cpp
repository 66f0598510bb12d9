#include "platform/screens.h"

#include <QGuiApplication>
#include <QPoint>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include "platform/window_system.h"

namespace kestrovane {

namespace {

// The most a compositor's frame takes beside a maximised window, on one side
// and in all above and below it; more spare room is no frame but a window
// that does not fill the work area.
constexpr int kMostSideBorder = 16;
constexpr int kMostFrameHeight = 96;

}  // namespace

QScreen* ScreenOf(const QWidget& window) {
    QScreen* screen = window.screen();
    return screen != nullptr ? screen : QGuiApplication::primaryScreen();
}

QPoint ScreenCentre(const QWidget& window) {
    const QScreen* screen = ScreenOf(window);
    if (screen == nullptr) return QPoint(0, 0);
    const QRect area = screen->geometry();
    return area.topLeft() + QPoint(area.width() / 2, area.height() / 2);
}

QPoint InferInsideOrigin(const WindowPlacement& placement) {
    if (placement.fullScreen) return placement.screen.topLeft();
    const QRect& area = placement.area;
    const QMargins& frame = placement.frame;
    const QSize outer = placement.inside.grownBy(frame);
    const int spareWidth = area.width() - outer.width();
    const int spareHeight = area.height() - outer.height();
    const bool fills =
        spareWidth >= 0 && spareHeight >= 0 && spareWidth <= 2 * kMostSideBorder && spareHeight <= kMostFrameHeight;
    if (fills && frame.isNull()) {
        // The compositor's frame: its sides and foot alike, the rest above.
        const int side = spareWidth / 2;
        return area.topLeft() + QPoint(side, spareHeight - side);
    }
    const QPoint offset = fills ? QPoint(0, 0) : QPoint(spareWidth / 2, spareHeight / 2);
    return area.topLeft() + offset + QPoint(frame.left(), frame.top());
}

QPoint PopupAtScreenCentre(const QWidget& window) {
    if (!OnWayland()) return ScreenCentre(window);
    const QScreen* screen = ScreenOf(window);
    const QWidget* top = window.window();
    if (screen == nullptr || top == nullptr) return ScreenCentre(window);
    WindowPlacement placement;
    placement.screen = screen->geometry();
    placement.area = screen->availableGeometry();
    placement.inside = top->size();
    const QWindow* handle = top->windowHandle();
    if (handle != nullptr) placement.frame = handle->frameMargins();
    placement.fullScreen = top->isFullScreen();
    const QPoint inside = ScreenCentre(window) - InferInsideOrigin(placement);
    return top->mapToGlobal(inside);
}

}  // namespace kestrovane
