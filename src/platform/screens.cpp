#include "platform/screens.h"

#include <QGuiApplication>
#include <QPoint>
#include <QScreen>
#include <QWidget>

namespace kestrovane {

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

}  // namespace kestrovane
