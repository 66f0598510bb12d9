// The start-up option items. Each item flips its flag, its caption (where it
// has one) and its line, then rewrites the settings file. The options act on
// the next start only. The still time of Picture Time acts at once.
// "Start at Login" is kept by the desktop, not in the settings: it writes
// or removes the session's autostart entry, and its caption says what that
// entry's presence says when the menu opens.

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <string>

#include "app/kestrovane.h"
#include "media/media_player.h"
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

void TKestrovane::PictureTime1Click() {
    const QAction* chosen = PictureTimes1->checkedAction();
    if (chosen == nullptr) return;
    S.StillTime = chosen->data().toInt();
    MediaPlayer1->SetStillTime(S.StillTime * 1000LL);
    SetNamedOption(S.Settings, kStillTimeOption, std::to_string(S.StillTime));
    SaveSettings(S.Settings, S.HomeDir);
}

void TKestrovane::ApplyStillTime() {
    S.StillTime = StillTimeOption(S.Settings);
    MediaPlayer1->SetStillTime(S.StillTime * 1000LL);
    // A time written by hand that is no choice of the menu checks none.
    for (QAction* action : PictureTimes1->actions()) action->setChecked(action->data().toInt() == S.StillTime);
}

namespace {
const char* StartAtLoginCaption(bool on) { return on ? "Don't Start at Login" : "Start at Login"; }
}  // namespace

void TKestrovane::StartatLogin1Click() {
    const bool on = !StartsAtLogin();
    SetStartAtLogin(on);
    StartatLogin1->setText(StartAtLoginCaption(on));
}

void TKestrovane::StartUpOptions1Popup() { StartatLogin1->setText(StartAtLoginCaption(StartsAtLogin())); }

void TKestrovane::ConnectSettingsEvents() {
    On(AutoPlay1, &QAction::triggered, &TKestrovane::AutoPlay1Click);
    On(NoBorder1, &QAction::triggered, &TKestrovane::NoBorder1Click);
    On(MinimizeatStartup1, &QAction::triggered, &TKestrovane::MinimizeatStartup1Click);
    On(PictureTimes1, &QActionGroup::triggered, &TKestrovane::PictureTime1Click);
    On(StartatLogin1, &QAction::triggered, &TKestrovane::StartatLogin1Click);
    On(StartUpOptions1, &QMenu::aboutToShow, &TKestrovane::StartUpOptions1Popup);
    On(Uninstall1, &QAction::triggered, &TKestrovane::Uninstall1Click);
}

}  // namespace kestrovane
