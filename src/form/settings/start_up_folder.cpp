/*
 * Picks the folder the process will work in and moves the process there. EnterStartUpFolder
 * gathers the working folder and the environment into a StartUpPlace, StartUpFolder decides from
 * those values without touching the disk, and the chosen folder is then made if missing and
 * entered. An empty string comes back on success, otherwise the sentence to show.
 */
#include "settings/start_up_folder.h"

#include <unistd.h>

#include <QDir>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/paths.h"
#include "settings/settings_file.h"

namespace kestrovane {

namespace {

// The size test keeps a lone slash: "/data//" becomes "/data", while "///" shrinks to "/", which
// UsableFolder then turns away as the root.
std::string WithoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::string Environment(const char* name) {
    // getenv gives null for an unset variable, which a std::string must not be built from; unset
    // and empty therefore read alike.
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

// An absolute folder other than "/" (trailing slashes dropped); empty for
// anything else.
std::string UsableFolder(const std::string& path) {
    if (!path.starts_with('/')) return {};
    std::string folder = WithoutTrailingSlashes(path);
    return folder == "/" ? std::string() : folder;
}

}  // namespace

std::optional<std::string> StartUpFolder(const StartUpPlace& place) {
    if (const std::string named = UsableFolder(place.named); !named.empty()) return named;
    // The working folder is handed back exactly as it came in, so that EnterStartUpFolder finds it
    // equal to place.working and neither makes nor enters anything.
    if (const std::string working = UsableFolder(place.working); !working.empty() && place.settingsHere) {
        return place.working;
    }
    // The base directory rules: a relative $XDG_DATA_HOME is ignored.
    if (const std::string data = UsableFolder(place.dataHome); !data.empty()) return JoinPath(data, "kestrovane");
    if (const std::string home = UsableFolder(place.home); !home.empty()) {
        return JoinPath(home, ".local/share/kestrovane");
    }
    return std::nullopt;
}

std::string EnterStartUpFolder() {
    StartUpPlace place;
    place.working = CurrentDirectory();
    place.home = Environment("HOME");
    place.dataHome = Environment("XDG_DATA_HOME");
    place.named = Environment(kStartUpFolderVariable);
    // The name is relative, so this looks in the folder the process was started in and has to come
    // before chdir.
    place.settingsHere = FileExists(kSettingsFileName);
    const std::optional<std::string> folder = StartUpFolder(place);
    if (!folder) {
        return "There is no home folder to keep the settings and playlists in (HOME is unset or \"/\"): set HOME or "
               "XDG_DATA_HOME, or start the player in a folder that holds " +
               std::string(kSettingsFileName) + ".";
    }
    if (*folder == place.working) return {};
    // Only the program's own folder is ever made here, with the folders above it.
    if (!QDir().mkpath(FromNativePath(*folder))) {
        return "The folder " + *folder + " for the settings and playlists cannot be made.";
    }
    // mkpath also succeeds for a folder that already exists, so this call is what shows whether it
    // can be entered.
    if (::chdir(folder->c_str()) != 0) {
        return "The folder " + *folder + " for the settings and playlists cannot be entered (" + std::strerror(errno) +
               ").";
    }
    return {};
}

}  // namespace kestrovane
