#pragma once
// The settings file "Kestrovane.ini": six positional lines. Line 0 names the
// current playlist; lines 1 to 3 hold the start-up options AutoPlay, No Border
// at Start-up and Minimize at Startup, each on only when it reads exactly
// "true"; lines 4 and 5 have no meaning. Further lines are kept as they are.
//
// Options added since those six are "Name=value" lines after the sixth
// (kFirstNamedLine on): every earlier version keeps and writes back such
// lines untouched, so a file shared between versions loses nothing.

#include <string>

#include "platform/text_list.h"

namespace kestrovane {

inline constexpr const char* kSettingsFileName = "Kestrovane.ini";

enum SettingsLine { kCurrentPlaylistLine = 0, kAutoPlayLine = 1, kNoBorderLine = 2, kMinimizeLine = 3 };
inline constexpr int kFirstNamedLine = 6;

// Whether an option line turns its option on: the whole line, exactly "true".
bool OptionOn(const TStringList& settings, int line);

// The value of the option name ("Name=value" after the sixth line; the
// first such line counts); fallback when there is none.
std::string NamedOption(const TStringList& settings, const std::string& name, const std::string& fallback = {});
// Sets the option name to value: its line is rewritten in place, or added
// after the sixth line (empty lines fill a shorter file up to it). value
// holds no line break.
void SetNamedOption(TStringList& settings, const std::string& name, const std::string& value);

// How long a picture stays on the screen when played, in seconds: the
// option "StillTime", one of the choices of the Picture Time menu. Ten
// seconds by default: a slide is read and the loop moves on, as signage
// players and VLC have it (mpv's one second is for leafing through a folder
// at the keyboard, not for a screen nobody attends).
inline constexpr const char* kStillTimeOption = "StillTime";
inline constexpr int kStillTimes[] = {5, 10, 20, 30, 60};
inline constexpr int kDefaultStillTime = 10;
// The still time the settings name: a whole number of seconds from 1 to an
// hour (one written by hand need not be a choice of the menu); the default
// when there is none or it is no such number.
int StillTimeOption(const TStringList& settings);

// homeDir + "/" + name, a file of the start-up folder; an error when the
// start-up folder is unknown (homeDir empty), so nothing is saved elsewhere.
std::string HomeFile(const std::string& homeDir, const std::string& name);

// Writes the whole of settings to homeDir + "/Kestrovane.ini", replacing the
// file; "Cannot create file %s" when it cannot be written or the start-up
// folder is unknown.
void SaveSettings(const TStringList& settings, const std::string& homeDir);

}  // namespace kestrovane
