// The start-up option items. Each item flips its flag, its caption (where it
// has one) and its line, then rewrites the settings file. The options act on
// the next start only.

#include <QAction>

#include "app/kestrovane.h"
#include "settings/settings_file.h"

namespace kestrovane {

void TKestrovane::AutoPlay1Click() {
    S.AutoPlay = !S.AutoPlay;
    AutoPlay1->setText(S.AutoPlay ? "Stop AutoPlay" : "AutoPlay");
    S.Settings.Put(kAutoPlayLine, S.AutoPlay ? "true" : "false");
    SaveSettings(S.Settings, S.HomeDir);
}

void TKestrovane::NoBorder1Click() {
    S.NoBorderAtStart = !S.NoBorderAtStart;
    NoBorder1->setText(S.NoBorderAtStart ? "Border at Start-up" : "No Border at Start-up");
    S.Settings.Put(kNoBorderLine, S.NoBorderAtStart ? "true" : "false");
    SaveSettings(S.Settings, S.HomeDir);
}

void TKestrovane::MinimizeatStartup1Click() {
    S.MinimizeAtStart = !S.MinimizeAtStart;
    S.Settings.Put(kMinimizeLine, S.MinimizeAtStart ? "true" : "false");
    SaveSettings(S.Settings, S.HomeDir);
}

void TKestrovane::ConnectSettingsEvents() {
    On(AutoPlay1, &QAction::triggered, &TKestrovane::AutoPlay1Click);
    On(NoBorder1, &QAction::triggered, &TKestrovane::NoBorder1Click);
    On(MinimizeatStartup1, &QAction::triggered, &TKestrovane::MinimizeatStartup1Click);
    On(Uninstall1, &QAction::triggered, &TKestrovane::Uninstall1Click);
}

}  // namespace kestrovane
