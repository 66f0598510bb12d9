// Uninstall: after a confirmation, removes the settings file, the saved
// playlists listed at start-up, both launchers and their icon, and the entry
// that starts the player at login. Nothing in
// memory changes and the program runs on; a file that cannot be removed is
// simply left.

#include <unistd.h>

#include "app/kestrovane.h"
#include "platform/desktop_launchers.h"
#include "platform/paths.h"
#include "platform/widgets/list_box.h"
#include "platform/widgets/prompts.h"
#include "settings/launchers.h"
#include "settings/settings_file.h"

namespace kestrovane {

namespace {
void DeleteFile(const std::string& path) { (void)::unlink(path.c_str()); }
}  // namespace

void TKestrovane::Uninstall1Click() {
    if (Ask().AskOkCancel("Uninstall Kestrovane?", "To completely uninstall Kestrovane click \"OK\"") !=
        Prompts::Answer::Ok) {
        return;
    }
    // Without a home folder (start-up stopped before it was taken) the paths
    // would name the root folder: nothing is removed there.
    if (!S.HomeDir.empty()) {
        DeleteFile(JoinPath(S.HomeDir, kSettingsFileName));
        for (int i = 0; i < ListBox2->Count(); ++i) DeleteFile(JoinPath(S.HomeDir, ListBox2->Item(i)));
    }
    FindSpecialFolders();
    if (!S.DesktopPath.empty()) DeleteFile(JoinPath(S.DesktopPath, kLauncherFileName));
    if (!S.ProgramsPath.empty()) {
        DeleteFile(JoinPath(S.ProgramsPath, kLauncherFileName));
        // The menu's cache would still send "Open With" to the launcher gone.
        (void)RefreshLauncherCache(S.ProgramsPath, this);
    }
    if (std::optional<std::string> autostart = AutostartFolder()) DeleteFile(JoinPath(*autostart, kAutostartFileName));
    if (std::optional<std::string> icons = IconsFolder()) DeleteFile(JoinPath(*icons, kLauncherIconFileName));
}

}  // namespace kestrovane
