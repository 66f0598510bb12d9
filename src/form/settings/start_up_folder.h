#pragma once
// The start-up folder: where the settings file and the playlists live. Started
// from a shell it is the working folder. A desktop starts the program from its
// launcher or "Open With" in the home folder or in "/": the files then go into
// a folder of the program's own under the user's data folder, never loose in
// the home folder nor where they cannot be written. A home folder that already
// holds the settings file (the user chose it as the start-up folder) keeps it.

#include <string>

namespace kestrovane {

struct StartUpPlace {
    std::string working;        // the working folder at start; empty when unknown
    std::string home;           // $HOME
    std::string dataHome;       // $XDG_DATA_HOME as set (empty or relative: unset)
    bool settingsHere = false;  // the working folder holds the settings file
    bool writable = true;       // the working folder can be written
};

// The start-up folder for place: working, or the program's own data folder
// ($XDG_DATA_HOME/kestrovane, by default ~/.local/share/kestrovane).
std::string StartUpFolder(const StartUpPlace& place);

// Looks at the process's own working folder and environment, and moves into
// the start-up folder (made when missing); stays where it is when that fails.
// Runs once at start, before the window exists.
void EnterStartUpFolder();

}  // namespace kestrovane
