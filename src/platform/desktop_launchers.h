#pragma once
// Launchers: freedesktop desktop entries that start a program, the folders
// that desktops read them from (the desktop folder, the applications menu's
// folder and the autostart folder of the session's start), and the cache of
// media types that "Open With" reads beside them.

#include <map>
#include <optional>
#include <string>

class QObject;

namespace kestrovane {

// The user's desktop folder (XDG user dirs). Not found when the desktop is
// disabled (it then resolves to the home folder itself) or the folder does not
// exist.
std::optional<std::string> DesktopFolder();

// The user's applications folder (~/.local/share/applications unless
// XDG_DATA_HOME says otherwise). It need not exist yet.
std::optional<std::string> ApplicationsFolder();

// The folder whose launchers the desktop session starts at login
// (~/.config/autostart unless XDG_CONFIG_HOME says otherwise). It need not
// exist yet.
std::optional<std::string> AutostartFolder();

// The user's folder of scalable application icons
// (~/.local/share/icons/hicolor/scalable/apps unless XDG_DATA_HOME says
// otherwise). It need not exist yet.
std::optional<std::string> IconsFolder();

struct Launcher {
    std::string name;
    std::string comment;
    std::string program;           // the file started, as the file system names it
    std::string workingDirectory;  // the folder it starts in
    std::string icon;              // the icon file; none when empty
    // The media types it opens ("audio/mpeg;video/mp4;"); with them the
    // program is started with the files it is to open (the desktop's "Open
    // With"). None when empty: it is started with no arguments.
    std::string mimeTypes = {};
    // The window class of the program's windows, so the desktop matches them
    // to the launcher; none when empty.
    std::string windowClass = {};
    // What the menus and their searches show besides the name ("Media
    // Player"; "media;player;video;"); none when empty.
    std::string genericName = {};
    std::string keywords = {};
    // The menu's categories; "AudioVideo;Player;" when empty.
    std::string categories = {};
    // Whether the desktop shows that the program is starting.
    bool startupNotify = false;
};

// The text of a desktop entry for launcher: the program quoted by the
// desktop-entry rules, whatever characters its path holds. Nothing when a
// value cannot be written in a desktop entry (not UTF-8, or control
// characters other than tab and line ends).
std::optional<std::string> DesktopEntryText(const Launcher& launcher);

// The Exec value that starts exactly the file at program in the folder
// workingDirectory, with no arguments (the launcher adds the files it opens).
// Openers that pass over Path (xdg-open outside GNOME and Plasma) start it
// in that folder too.
std::string DesktopEntryExec(const std::string& program, const std::string& workingDirectory);

// The keys of the [Desktop Entry] group of the launcher at path, their
// values with the string escapes undone (translations left out); nothing when
// it cannot be read.
std::optional<std::map<std::string, std::string>> DesktopEntryValues(const std::string& path);

// The folder the launcher at path starts its program in (its Path, empty
// when it names none); nothing when it cannot be read.
std::optional<std::string> LauncherWorkingDirectory(const std::string& path);

// The launcher named fileName that the system installed (the first in the
// applications folders of XDG_DATA_DIRS), passing over the user's own.
std::optional<std::string> InstalledLauncher(const std::string& fileName);

// Brings the desktop's cache of which launcher opens which media type
// (mimeinfo.cache) up to date for the launchers in folder, as the desktop's
// own tools do: update-desktop-database runs beside the window's thread,
// which never waits for it. The run belongs to owner: one still under way
// when owner goes is stopped (the next refresh makes the cache whole). False
// when the tool is not installed; the launchers themselves are in place
// either way.
bool RefreshLauncherCache(const std::string& folder, QObject* owner);

// Writes text as the launcher file at path (its folder made when missing),
// executable, saved whole or not at all. True when it is in place.
bool WriteLauncherFile(const std::string& path, const std::string& text);
// The same for a file that is read, not run (an icon).
bool WriteDataFile(const std::string& path, const std::string& text);

}  // namespace kestrovane
