#pragma once
// The launchers that the first start makes and uninstall removes, the entry
// that starts the player at login, and their icon.

#include "built/media_types.h"

namespace kestrovane {

// The file name of both launchers, in the desktop folder and in the
// applications folder.
inline constexpr const char* kLauncherFileName = "Kestrovane.desktop";

// The entry in the autostart folder that starts the player at login; its
// presence is the "Start at Login" choice.
inline constexpr const char* kAutostartFileName = "Kestrovane.desktop";

// The sound and video types the player opens, as the installed launcher lists
// them (cmake/KestrovaneMediaTypes.cmake holds the list). The user's
// launchers take them from the installed launcher where there is one; these
// stand in for it where the program runs from its build.
inline constexpr const char* kLauncherMediaTypes = KESTROVANE_MIME_TYPES;
// The same for the installed launcher's generic name, search words,
// categories and start-up notice.
inline constexpr const char* kLauncherGenericName = KESTROVANE_LAUNCHER_GENERIC_NAME;
inline constexpr const char* kLauncherKeywords = KESTROVANE_LAUNCHER_KEYWORDS;
inline constexpr const char* kLauncherCategories = KESTROVANE_LAUNCHER_CATEGORIES;
inline constexpr const char* kLauncherStartupNotify = KESTROVANE_LAUNCHER_STARTUP_NOTIFY;
// The window class of the player's windows (its application name).
inline constexpr const char* kLauncherWindowClass = "Kestrovane";

// The launchers' icon, written into the user's icons folder with them.
inline constexpr const char* kLauncherIconFileName = "kestrovane.svg";
// The program's own icon: its black window, the yellow play mark, and the
// arrow of the playlist that goes round without end.
inline constexpr const char* kLauncherIconSvg = R"svg(<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">
  <title>Kestrovane</title>
  <rect x="3" y="3" width="58" height="58" rx="10" fill="#0c0c0c" stroke="#4a4a4a" stroke-width="2"/>
  <path d="M15.5 22.5 A19 19 0 1 1 15.5 41.5" fill="none" stroke="#e0661b" stroke-width="4"
        stroke-linecap="round"/>
  <path d="M11.6 35.2 L20.9 39.3 L11.9 45.6 Z" fill="#e0661b"/>
  <path d="M26 20 L45 32 L26 44 Z" fill="#ffd21f"/>
</svg>
)svg";

}  // namespace kestrovane
