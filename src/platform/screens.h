#pragma once
// The screen a window stands on: the layouts fill it, and the main menu, the
// help pages and the list display's menu open at its centre.

class QPoint;
class QScreen;
class QWidget;

namespace kestrovane {

// The screen that window stands on; the primary screen while it is on none
// yet (before it is first shown).
QScreen* ScreenOf(const QWidget& window);

// The centre of that whole screen, in global coordinates.
QPoint ScreenCentre(const QWidget& window);

}  // namespace kestrovane
