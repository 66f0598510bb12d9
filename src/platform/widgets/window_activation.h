#pragma once
// A window brought to the front at a later start's request, the way the
// desktop allows it: a window manager or compositor raises a window for
// another program only with proof of the user's action (the launch's startup
// id on X11, its activation token on Wayland). On X11 the launch feedback the
// desktop started for that start (the busy cursor, the spinning entry) is
// ended too, since no new window will end it.

#include "platform/activation.h"

class QWidget;

namespace kestrovane {

// Shows window when minimised, raises it and gives it the keyboard with
// activation; ends the startup notification of activation's id (X11).
void RaiseWindow(QWidget& window, const Activation& activation);

}  // namespace kestrovane
