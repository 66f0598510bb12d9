/*
 * Reads and edits settings held as a list of lines, then writes the whole list back. Positional
 * options are compared by line number, while the named-option reader and setter share one scan and
 * so agree on which line counts. Edits change only the list in memory; SaveSettings has to follow
 * for them to reach the disk.
 */
#include "settings/settings_file.h"

#include <charconv>

#include "platform/exceptions.h"
#include "platform/paths.h"

namespace kestrovane {

bool OptionOn(const TStringList& settings, int line) { return settings.Strings(line) == "true"; }

namespace {

// The line of the option name, or -1.
int NamedLine(const TStringList& settings, const std::string& name) {
    for (int line = kFirstNamedLine; line < settings.Count(); ++line) {
        const std::string_view text = settings.Strings(line);
        // The size test comes first so that the index stays inside the line. "StillTimeX=5" is no
        // match for "StillTime": index 9 holds 'X', not '='.
        if (text.size() > name.size() && text[name.size()] == '=' && text.substr(0, name.size()) == name) return line;
    }
    return -1;
}

}  // namespace

std::string NamedOption(const TStringList& settings, const std::string& name, const std::string& fallback) {
    const int line = NamedLine(settings, name);
    return line < 0 ? fallback : std::string(settings.Strings(line).substr(name.size() + 1));
}

void SetNamedOption(TStringList& settings, const std::string& name, const std::string& value) {
    const std::string text = name + "=" + value;
    const int line = NamedLine(settings, name);
    if (line >= 0) {
        settings.Put(line, text);
        return;
    }
    while (settings.Count() < kFirstNamedLine) settings.Add("");
    // A two-line list has been padded to six by now, so the option lands at index 6, where
    // NamedLine begins to look.
    settings.Add(text);
}

int StillTimeOption(const TStringList& settings) {
    const std::string text = NamedOption(settings, kStillTimeOption);
    int seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    // The end test refuses trailing characters: "10s" parses as 10 but stops at the 's', so the
    // default is returned.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || seconds < 1 || seconds > 3600) {
        return kDefaultStillTime;
    }
    return seconds;
}

std::string HomeFile(const std::string& homeDir, const std::string& name) {
    // Without a home folder (start-up stopped before it was taken) the path
    // would name the root folder: nothing is ever written there.
    if (homeDir.empty()) throw Exception("Cannot create file " + name + " (the start-up folder is unknown)");
    return JoinPath(homeDir, name);
}

void SaveSettings(const TStringList& settings, const std::string& homeDir) {
    settings.SaveToFile(HomeFile(homeDir, kSettingsFileName));
}

}  // namespace kestrovane
