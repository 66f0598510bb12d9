#pragma once
// The screen a window stands on: the layouts fill it, and the main menu, the
// help pages and the list display's menu open at its centre. The monitor a
// window is put on by name, and the watch over monitors coming and going.

#include <QMargins>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <string>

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

// The monitor named name (QScreen::name()) while it is connected; null
// otherwise, and for an empty name.
QScreen* ScreenNamed(const std::string& name);

// The monitor a window meant for the monitor named wanted stands on: that
// one while it is connected, else the primary one (null only when there is
// no monitor at all).
QScreen* ScreenFor(const std::string& wanted);

// A monitor as a person picks it from a list: its name, then what tells it
// apart from the others (its maker and model where the window system knows
// them, and its size), as in "HDMI-1 (DELL U2415, 1920 x 1200)": a maker
// that the model already begins with is told once.
std::string ScreenCaption(const QScreen& screen);

// The names of the connected monitors, in Qt's order, joined by ", ".
std::string ScreenNames();

// Puts window (a top-level) on screen in the state it is in: a window not
// shown yet opens there; a shown one leaves its full-screen or maximised
// state for the move and takes it again there. goingFullScreen: the window
// is about to be made full screen. A Wayland compositor places every window
// itself and lets a program name only the output a full-screen window
// covers: there a framed window stays where it is (until it goes full
// screen), and a full-screen one leaves that state and, once the compositor
// has taken it out, asks again with the new output.
void MoveToScreen(QWidget& window, QScreen& screen, bool goingFullScreen);

// Tells when monitors have come or gone, once the window system's change
// has settled (windows Qt moved off a monitor that went stand on their new
// one): one Changed() for changes that come together.
class ScreenWatch : public QObject {
    Q_OBJECT

public:
    explicit ScreenWatch(QObject* parent);

signals:
    void Changed();

private:
    void Schedule();
    bool scheduled_ = false;
};

}  // namespace kestrovane
