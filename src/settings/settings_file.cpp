#include "settings/settings_file.h"

#include "platform/exceptions.h"
#include "platform/paths.h"

namespace kestrovane {

bool OptionOn(const TStringList& settings, int line) { return settings.Strings(line) == "true"; }

void SaveSettings(const TStringList& settings, const std::string& homeDir) {
    const std::string path = JoinPath(homeDir, kSettingsFileName);
    // Without a home folder (start-up stopped before it was taken) the path
    // would name the root folder: nothing is written there.
    if (homeDir.empty()) throw EFCreateError(path);
    settings.SaveToFile(path);
}

}  // namespace kestrovane
