#pragma once
// Which window system Qt draws on, the one answer for every piece that acts
// differently under X11 and Wayland; and whether a window can be shown at
// all. Qt ends the program with an abort when none of the window systems it
// is asked for can be reached; a start from a shell with no desktop is told
// so in a sentence instead.

#include <optional>
#include <ostream>
#include <string>

namespace kestrovane {

// Qt's native Wayland platform (not XWayland).
bool OnWayland();
// Qt's X11 platform (also under XWayland).
bool OnX11();
// A window system that shows what is drawn: not the offscreen or minimal
// platforms of tests and benchmarks.
bool WindowSystemShows();

// Why no window system Qt would try (those of QT_QPA_PLATFORM, else X11 and
// Wayland) has a display to connect to; nothing when one may have. Platforms
// that need no display server (offscreen, VNC) count as reachable.
std::optional<std::string> NoDisplayReason();

// Says why in one sentence on err when there is no display; true then, and
// the start ends.
bool TellWhenNoDisplay(std::ostream& err);

}  // namespace kestrovane
