#include "settings/start_up_folder.h"

#include <unistd.h>

#include <QDir>
#include <cstdlib>

#include "platform/paths.h"
#include "settings/settings_file.h"

namespace kestrovane {

namespace {

std::string WithoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

}  // namespace

std::string StartUpFolder(const StartUpPlace& place) {
    const std::string working = WithoutTrailingSlashes(place.working);
    const std::string home = WithoutTrailingSlashes(place.home);
    if (working.empty() || place.settingsHere) return place.working;
    const bool desktopStart = working == "/" || (!home.empty() && working == home);
    if (!desktopStart && place.writable) return place.working;
    // The base directory rules: a relative $XDG_DATA_HOME is ignored.
    std::string data = place.dataHome.starts_with('/') ? WithoutTrailingSlashes(place.dataHome) : std::string();
    if (data.empty()) {
        if (home.empty() || home == "/") return place.working;
        data = home + "/.local/share";
    }
    return JoinPath(data, "kestrovane");
}

void EnterStartUpFolder() {
    StartUpPlace place;
    place.working = CurrentDirectory();
    place.home = Environment("HOME");
    place.dataHome = Environment("XDG_DATA_HOME");
    place.settingsHere = FileExists(kSettingsFileName);
    place.writable = ::access(".", W_OK) == 0;
    const std::string folder = StartUpFolder(place);
    if (folder == place.working) return;
    // Only the program's own folder is ever made here, with the folders above it.
    // One that cannot be entered leaves the start where it was.
    if (QDir().mkpath(FromNativePath(folder))) {
        [[maybe_unused]] const int entered = ::chdir(folder.c_str());
    }
}

}  // namespace kestrovane
