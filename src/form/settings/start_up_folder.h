#pragma once
// The start-up folder: where the settings file and the playlists live. It is
// the player's own folder under the user's data folder, wherever the start is
// made from (a shell, the applications menu, "Open With"), so that one start
// in another folder never leaves the user's settings and playlists behind. A
// working folder that already holds the settings file is the start-up folder
// the user chose, and is kept. A start from the source tree (scripts/start)
// names its folder in KESTROVANE_START_UP_FOLDER. The root folder is never
// the start-up folder: nothing is written loose into "/".

#include <optional>
#include <string>

namespace kestrovane {

// The environment variable that names the start-up folder outright.
inline constexpr const char* kStartUpFolderVariable = "KESTROVANE_START_UP_FOLDER";

struct StartUpPlace {
    std::string working;        // the working folder at start; empty when unknown
    std::string home;           // $HOME
    std::string dataHome;       // $XDG_DATA_HOME as set (empty or relative: unset)
    std::string named;          // $KESTROVANE_START_UP_FOLDER as set (empty or relative: unset)
    bool settingsHere = false;  // the working folder holds the settings file
};

// The start-up folder for place: the folder named outright, the working
// folder when it holds the settings file, else the program's own data folder
// ($XDG_DATA_HOME/kestrovane, by default ~/.local/share/kestrovane). None when
// there is no usable one (no home folder, or only "/").
std::optional<std::string> StartUpFolder(const StartUpPlace& place);

// Looks at the process's own working folder and environment, and moves into
// the start-up folder (made when missing). Runs once at start, before the
// window exists. Returns why it could not (one sentence), empty when it did.
std::string EnterStartUpFolder();

}  // namespace kestrovane
