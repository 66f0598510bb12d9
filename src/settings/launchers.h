#pragma once
// The launchers that the first start makes and uninstall removes, and their
// icon.

namespace kestrovane {

// The file name of both launchers, in the desktop folder and in the
// applications folder.
inline constexpr const char* kLauncherFileName = "Kestrovane.desktop";

// The launchers' icon, written into the user's icons folder with them.
inline constexpr const char* kLauncherIconFileName = "kestrovane.svg";
extern const char* const kLauncherIconSvg;

}  // namespace kestrovane
