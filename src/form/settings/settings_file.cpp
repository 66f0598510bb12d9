#include "settings/settings_file.h"

#include "platform/exceptions.h"
#include "platform/paths.h"

namespace kestrovane {

bool OptionOn(const TStringList& settings, int line) { return settings.Strings(line) == "true"; }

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
