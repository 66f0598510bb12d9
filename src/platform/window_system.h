#pragma once
// Which window system Qt draws on: the one answer for every piece that acts
// differently under X11 and Wayland.

namespace kestrovane {

// Qt's native Wayland platform (not XWayland).
bool OnWayland();
// Qt's X11 platform (also under XWayland).
bool OnX11();
// A window system that shows what is drawn: not the offscreen or minimal
// platforms of tests and benchmarks.
bool WindowSystemShows();

}  // namespace kestrovane
