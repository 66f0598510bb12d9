// The launchers made at the first start: one on the desktop, one in the
// applications menu, both named Kestrovane.desktop. The installed package's
// launcher has that name too, so the user's own takes its place in the menu
// (one entry for the player, not two).

#include "app/kestrovane.h"
#include "platform/desktop_launchers.h"
#include "platform/paths.h"
#include "platform/prompts.h"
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
    // The same types as the system's launcher, whose place it takes in the
    // applications menu: "Open With" still offers the player.
    const std::optional<std::string> text =
        DesktopEntryText(Launcher{"Kestrovane", "Kestrovane MiltiMedia", target, here, InstallLauncherIcon(),
                                  kLauncherMediaTypes, kLauncherWindowClass});
    if (text) (void)WriteLauncherFile(path, *text);
}

}  // namespace kestrovane
