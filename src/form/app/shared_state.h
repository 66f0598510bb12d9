#pragma once
// The program state shared by every part of the form: one instance per
// process, made by module start-up before the form exists and passed to it.

#include <array>
#include <string>

#include "platform/text_list.h"
#include "settings/settings_file.h"

namespace kestrovane {

class DesktopPanels;

struct SharedState {
    // The lines of the settings file "Kestrovane.ini".
    TStringList Settings;
    // The current playlist: one media-file path per entry, in play order.
    TStringList Playlist;
    // Counts the edits of Playlist (each made through EditPlaylist): a
    // reading that answers after an edit would replace a newer playlist, and
    // is dropped; a list saved at one count is unsaved at the next.
    unsigned long long PlaylistEdits = 0;
    // The working directory at start-up: the folder of the settings file and
    // of the playlists.
    std::string HomeDir;

    // Playback is on: the end of a clip starts the next one.
    bool Playing = false;
    // The runtime border state toggled by "No Border".
    bool Borderless = false;
    // The monitor the window stands on, by its name (QScreen::name());
    // empty: wherever the window system puts it.
    std::string Monitor;
    // The right-click hint is still drawn on the form.
    bool HintShown = true;
    // The main menu may open (set when the splash ends).
    bool MenuEnabled = false;
    // The next launcher is made on the desktop (else in the applications menu).
    bool ShortcutToDesktop = true;
    // Start-up options (settings lines 1 to 3).
    bool AutoPlay = false;
    bool NoBorderAtStart = false;
    bool MinimizeAtStart = true;
    // Seconds a picture stays on the screen (the option "StillTime").
    int StillTime = kDefaultStillTime;
    // Files given by name wait for the end of the splash to play.
    bool PlayAtSplashEnd = false;

    // Index in Playlist of the next entry to play.
    int PlayIndex = 0;
    // The number in the default playlist name "PlayList<n>".
    int PlaylistCounter = 0;
    // Help page font sizes in points.
    int TitleFontSize = 16;
    int BodyFontSize = 10;
    // Media position (ms) kept across a border toggle.
    long long SavedPosition = 0;

    // The splash line being animated (0 to 3), its colour (0x00BBGGRR) and
    // where each line is drawn; entry 3 also places the right-click hint.
    int SplashStage = 0;
    int SplashColour = 0;
    std::array<int, 4> SplashX{};
    std::array<int, 4> SplashY{};

    // The desktop's panels, found at start-up; null when there are none.
    DesktopPanels* TaskbarWnd = nullptr;
    // The desktop folder and the applications-menu folder for launchers.
    std::string DesktopPath;
    std::string ProgramsPath;
};

// Module start-up and shut-down, guarded by one counter: start-up does its work
// only on its first call, shut-down only when every start-up has been matched.
// Start-up creates the shared state with empty lists and HomeDir; shut-down
// releases HomeDir (the lists live until the process ends).
SharedState& ModuleStartup();
void ModuleShutdown();
// The process's shared state; ModuleStartup must have run.
SharedState& ModuleState();

}  // namespace kestrovane
