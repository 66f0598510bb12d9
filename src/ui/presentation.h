#pragma once
// What the splash, the main menu and the help pages share.

#include <QSize>

namespace kestrovane {

// The right-click hint written when the splash ends.
inline constexpr const char* kRightClickHint = "And Right Click for Main Menu";

// The whole primary screen in pixels.
QSize ScreenSize();

}  // namespace kestrovane
