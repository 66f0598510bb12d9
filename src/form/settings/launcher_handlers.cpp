// The launchers made at the first start: one on the desktop, one in the
// applications menu, both named Kestrovane.desktop. The installed package's
// launcher has that name too, so the user's own takes its place in the menu
// (one entry for the player, not two): it carries what the package's carries,
// and the desktop's cache of media types is brought up to date beside it, or
// "Open With" would no longer offer the player. The entry that starts the
// player at login is written here too.

#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <cstring>
#include <map>
#include <vector>

#include "app/kestrovane.h"
#include "platform/desktop_launchers.h"
#include "platform/exceptions.h"
#include "platform/paths.h"
#include "platform/widgets/prompts.h"
#include "settings/launchers.h"

namespace kestrovane {

namespace {

// Writes the icon where the launchers can name it; empty when it cannot be
// written (the launchers are made without one).
std::string InstallLauncherIcon() {
    const std::optional<std::string> folder = IconsFolder();
    if (!folder) return {};
    const std::string path = JoinPath(*folder, kLauncherIconFileName);
    return WriteDataFile(path, kLauncherIconSvg) ? path : std::string();
}

std::string ValueOr(const std::map<std::string, std::string>& values, const char* key, const char* fallback) {
    const auto found = values.find(key);
    return found == values.end() ? std::string(fallback) : found->second;
}

// The user's launcher for target started in folder: what the installed
// launcher says of the player (its generic name, search words, categories,
// start-up notice and media types), read from it, so that the user's takes
// its place with nothing lost; the program's own copy of the same where
// none is installed. A launcher that opens no files (the one started at
// login) names no types.
std::optional<std::string> PlayerLauncherText(const std::string& target, const std::string& folder, bool opensFiles,
                                              const std::string& icon) {
    std::map<std::string, std::string> installed;
    if (const std::optional<std::string> path = InstalledLauncher(kLauncherFileName)) {
        if (std::optional<std::map<std::string, std::string>> values = DesktopEntryValues(*path)) {
            installed = std::move(*values);
        }
    }
    Launcher launcher{"Kestrovane", "Kestrovane MiltiMedia", target, folder, icon};
    launcher.mimeTypes = opensFiles ? ValueOr(installed, "MimeType", kLauncherMediaTypes) : std::string();
    launcher.windowClass = kLauncherWindowClass;
    launcher.genericName = ValueOr(installed, "GenericName", kLauncherGenericName);
    launcher.keywords = ValueOr(installed, "Keywords", kLauncherKeywords);
    launcher.categories = ValueOr(installed, "Categories", kLauncherCategories);
    launcher.startupNotify = ValueOr(installed, "StartupNotify", kLauncherStartupNotify) == "true";
    return DesktopEntryText(launcher);
}

std::optional<std::string> ReadText(const std::string& path) {
    QFile file(FromNativePath(path));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return file.readAll().toStdString();
}

// The file of the launcher named fileName in folder, when that folder is known.
std::optional<std::string> InFolder(const std::optional<std::string>& folder, const char* fileName) {
    if (!folder) return std::nullopt;
    return JoinPath(*folder, fileName);
}

bool IsMenuLauncher(const std::string& path) { return path == InFolder(ApplicationsFolder(), kLauncherFileName); }

void RefreshMenuCache(const std::string& launcher, QObject* owner) {
    const size_t slash = launcher.rfind('/');
    if (slash != std::string::npos) (void)RefreshLauncherCache(launcher.substr(0, slash), owner);
}

}  // namespace

void TKestrovane::FindSpecialFolders() {
    if (std::optional<std::string> desktop = DesktopFolder()) {
        S.DesktopPath = *desktop;
    } else {
        // No desktop folder (a fresh account often has none): nothing may be
        // taken from or written to the old name. The look-up fails quietly;
        // making the desktop launcher says it once.
        S.DesktopPath.clear();
    }
    if (std::optional<std::string> applications = ApplicationsFolder()) {
        S.ProgramsPath = *applications;
    } else {
        S.ProgramsPath.clear();
        Ask().ShowMessage("Couldn't find Start Menu Directory");
    }
}

void TKestrovane::CreateShortcut(const std::string& target) {
    // Where the launcher goes: the desktop on the first call, the applications
    // menu on every later one.
    try {
        if (S.ShortcutToDesktop) {
            if (std::optional<std::string> desktop = DesktopFolder()) {
                S.DesktopPath = JoinPath(*desktop, kLauncherFileName);
            } else {
                Ask().ShowMessage("Unable to find desktop directory.");
            }
        } else if (std::optional<std::string> applications = ApplicationsFolder()) {
            S.ProgramsPath = JoinPath(*applications, kLauncherFileName);
        }
    } catch (const std::exception&) {
        Ask().ShowMessage("Installation Error! ");
    }

    if (S.ShortcutToDesktop) {
        S.ShortcutToDesktop = false;
    } else {
        S.DesktopPath = S.ProgramsPath;
    }
    // The launcher is written only under its own name, never over a folder or
    // another file that a failed look-up left in DesktopPath. Failures are
    // silent, as is a launcher that cannot name the program.
    const std::string& path = S.DesktopPath;
    const size_t slash = path.rfind('/');
    if (target.empty() || slash == std::string::npos ||
        path.compare(slash + 1, std::string::npos, kLauncherFileName) != 0) {
        return;
    }
    // A launcher already there that starts the player in another folder is
    // the user's way to their settings and playlists: a first run elsewhere
    // does not take it from them.
    const std::string here = CurrentDirectory();
    if (EntryExists(path)) {
        const std::optional<std::string> folder = LauncherWorkingDirectory(path);
        if (!folder || *folder != here) return;
    }
    const std::optional<std::string> text = PlayerLauncherText(target, here, true, InstallLauncherIcon());
    if (text && WriteLauncherFile(path, *text) && IsMenuLauncher(path)) RefreshMenuCache(path, this);
}

void TKestrovane::RefreshLaunchers(const std::string& target) {
    // The launchers of this folder and this program, as an earlier version
    // wrote them, are brought to what this one writes (the installed
    // launcher may have changed with it), and the menu's cache is made anew:
    // the desktop keeps offering the player whatever changed meanwhile.
    // Launchers of another folder or another copy of the player are the
    // user's, and stay as they are.
    if (target.empty()) return;
    const std::string here = CurrentDirectory();
    const struct {
        std::optional<std::string> path;
        bool opensFiles;
    } entries[] = {
        {InFolder(DesktopFolder(), kLauncherFileName), true},
        {InFolder(ApplicationsFolder(), kLauncherFileName), true},
        {InFolder(AutostartFolder(), kAutostartFileName), false},
    };
    for (const auto& entry : entries) {
        if (!entry.path || !FileExists(*entry.path)) continue;
        const std::optional<std::map<std::string, std::string>> values = DesktopEntryValues(*entry.path);
        if (!values || ValueOr(*values, "Path", "") != here || ValueOr(*values, "TryExec", "") != target) continue;
        const std::optional<std::string> text =
            PlayerLauncherText(target, here, entry.opensFiles, ValueOr(*values, "Icon", ""));
        if (text && ReadText(*entry.path) != *text) (void)WriteLauncherFile(*entry.path, *text);
        if (IsMenuLauncher(*entry.path)) RefreshMenuCache(*entry.path, this);
    }
}

bool TKestrovane::StartsAtLogin() const {
    const std::optional<std::string> entry = InFolder(AutostartFolder(), kAutostartFileName);
    return entry && EntryExists(*entry);
}

void TKestrovane::SetStartAtLogin(bool on) {
    const std::optional<std::string> entry = InFolder(AutostartFolder(), kAutostartFileName);
    if (!entry) throw Exception("Couldn't find the folder of the programs started at login");
    if (!on) {
        if (::unlink(entry->c_str()) != 0 && errno != ENOENT) {
            throw Exception("Cannot delete file " + *entry + " (" + std::strerror(errno) + ")");
        }
        return;
    }
    // The player in its start-up folder, where its settings and playlists
    // are: AutoPlay and No Border at Start-up bring the loop back by
    // themselves.
    const std::string folder = S.HomeDir.empty() ? CurrentDirectory() : S.HomeDir;
    const std::string program = OwnProgramFile();
    const std::optional<std::string> text =
        program.empty() ? std::nullopt : PlayerLauncherText(program, folder, false, InstallLauncherIcon());
    if (!text) throw Exception("The player's file or its folder cannot be named in " + *entry);
    if (!WriteLauncherFile(*entry, *text)) throw Exception("Cannot create file " + *entry);
}

}  // namespace kestrovane
