#pragma once
// The launchers that the first start makes and uninstall removes.

namespace kestrovane {

// The file name of both launchers, in the desktop folder and in the
// applications folder.
inline constexpr const char* kLauncherFileName = "Kestrovane.desktop";

}  // namespace kestrovane
