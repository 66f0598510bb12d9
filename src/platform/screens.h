#pragma once
// The screen a window stands on: the layouts fill it, and the main menu, the
// help pages and the list display's menu open at its centre.

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

class QScreen;
class QWidget;

namespace kestrovane {

// The screen that window stands on; the primary screen while it is on none
// yet (before it is first shown).
QScreen* ScreenOf(const QWidget& window);

// The centre of that whole screen, in global coordinates.
QPoint ScreenCentre(const QWidget& window);

// What a program knows of its top-level window where the window system does
// not say where the window is (Wayland).
struct WindowPlacement {
    QRect screen;    // the screen's whole area
    QRect area;      // its work area (the whole screen where none is known)
    QSize inside;    // the window's inside, frame excluded
    QMargins frame;  // the frame the program draws itself; none when the compositor draws it
    bool fullScreen = false;
};

// Where the window's inside stands on the screen, worked out from what the
// program knows. A full-screen window covers its screen. A window that fills
// the work area but for its frame is maximised (or tiled): a frame it draws
// itself is known; one the compositor draws is taken to be alike on the sides
// and at the foot, with the title bar above. Any other window is taken to
// stand centred in the work area, where compositors put a new window.
QPoint InferInsideOrigin(const WindowPlacement& placement);

// Where to open a popup so that its top-left corner stands at the centre of
// window's screen, in Qt's global coordinates. Under X11 those are the
// screen's and the window manager says where the window is. A Wayland
// compositor tells a program nothing of where its window is, places every
// popup relative to its window, and Qt takes the window to be wherever it
// last asked for: the point is worked out from the window's inferred place
// (InferInsideOrigin) and given in the coordinates Qt will convert back.
QPoint PopupAtScreenCentre(const QWidget& window);

}  // namespace kestrovane
