#pragma once
// Launchers: freedesktop desktop entries that start a program, and the two
// folders that desktops read them from (the desktop folder and the
// applications menu's folder).

#include <optional>
#include <string>

namespace kestrovane {

// The user's desktop folder (XDG user dirs). Not found when the desktop is
// disabled (it then resolves to the home folder itself) or the folder does not
// exist.
std::optional<std::string> DesktopFolder();

// The user's applications folder (~/.local/share/applications unless
// XDG_DATA_HOME says otherwise). It need not exist yet.
std::optional<std::string> ApplicationsFolder();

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
};

// The text of a desktop entry for launcher: the program quoted by the
// desktop-entry rules, whatever characters its path holds. Nothing when a
// value cannot be written in a desktop entry (not UTF-8, or control
// characters other than tab and line ends).
std::optional<std::string> DesktopEntryText(const Launcher& launcher);

// The Exec value that starts exactly the file at program, with no arguments
// (the launcher adds the files it opens).
std::string DesktopEntryExec(const std::string& program);

// The folder the launcher at path starts its program in (its Path, empty
// when it names none); nothing when it cannot be read.
std::optional<std::string> LauncherWorkingDirectory(const std::string& path);

// Writes text as the launcher file at path (its folder made when missing),
// executable, saved whole or not at all. True when it is in place.
bool WriteLauncherFile(const std::string& path, const std::string& text);
// The same for a file that is read, not run (an icon).
bool WriteDataFile(const std::string& path, const std::string& text);

}  // namespace kestrovane
