#pragma once
// What the splash, the main menu and the help pages share.

namespace kestrovane {

// The four splash lines, in the order they fade in.
inline constexpr const char* kSplashLines[4] = {"Brennick's Programming", "Smart Tools", "Fair Cost",
                                                "Quick Delivery..."};

// The right-click hint written when the splash ends.
inline constexpr const char* kRightClickHint = "And Right Click for Main Menu";

}  // namespace kestrovane
