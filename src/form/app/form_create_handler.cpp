// The start-up: the first-run installation, the settings, the splash
// positions, the saved playlists, the last playlist and the start-up options.
// A failure ends it at the failing step; the form then opens with what the
// finished steps set.

#include <QAction>
#include <QLineEdit>
#include <QScreen>
#include <QTimer>

#include "app/form_log.h"
#include "app/kestrovane.h"
#include "platform/atomic_file.h"
#include "platform/exceptions.h"
#include "platform/file_system_calls.h"
#include "platform/paths.h"
#include "platform/widgets/form_canvas.h"
#include "platform/widgets/handler_guard.h"
#include "platform/widgets/list_box.h"
#include "platform/widgets/prompts.h"
#include "platform/widgets/screens.h"
#include "playback/play_sequence.h"
#include "playlist/panels.h"
#include "settings/settings_file.h"
#include "ui/presentation.h"

namespace kestrovane {

namespace {

constexpr const char* kDisclaimerCaption = "\"AS IS\" NO WARRANTY!  DISCLAIMER!";
constexpr const char* kDisclaimerText =
    "Although Kestrovane is intended to be the most harmless of applications the result of "
    "interaction with current hardware and software configurations cannot be predicted, therefore "
    "THIS SOFTWARE OFFERS NO WARRANTY OR GUARANTEE OF ANY KIND!  All warranties of every kind are "
    "disclaimed to the fullest extent of the law.  By clicking, \"Ok\" below you are agreeing to hold "
    "the makers and vendors of this software blameless for all losses (if any) and damages connected "
    "with the installation and use of this software.  If you agree to these terms and conditions "
    "click \"OK\" otherwise click \"Cancel\"";

}  // namespace

void TKestrovane::FormCreate() {
    // Temporaries of a save that was cut short.
    RemoveStraySaveFiles(CurrentDirectory());

    if (!FileExists(kSettingsFileName)) {
        // No splash tick while the questions below are up.
        Timer1->stop();
        if (Ask().AskOkCancel(kDisclaimerCaption, kDisclaimerText) != Prompts::Answer::Ok) {
            exitProcess_(1);
            return;
        }
        for (int line = 0; line < 6; ++line) S.Settings.Add("none");
        S.Settings.SaveToFile(kSettingsFileName);
        FindSpecialFolders();
        CreateShortcut(OwnProgramFile());
        CreateShortcut(OwnProgramFile());
        Timer1->start();
    } else {
        RefreshLaunchers(OwnProgramFile());
    }

    S.Settings.LoadFromFile(kSettingsFileName);
    RestoreVolume();
    ReadChosenMonitor();
    FindTaskbar();
    Canvas().SetBrushStyle(FormCanvas::BrushStyle::Clear);
    S.HomeDir = CurrentDirectory();

    // The splash lines are centred on the screen, measured in the form's font.
    const QScreen* shownOn = ScreenOf(*this);
    const QRect screen = shownOn != nullptr ? shownOn->geometry() : QRect();
    for (int i = 0; i < 4; ++i) {
        S.SplashX[i] = (screen.width() - Canvas().TextWidth(kSplashLines[i])) / 2;
        S.SplashY[i] = (screen.height() - Canvas().TextHeight(kSplashLines[i])) / 2;
    }

    for (const std::string& name : FindFiles(".", ".plt")) {
        ++S.PlaylistCounter;
        ListBox2->AddItem(name);
    }
    Edit1->setText(FromNativePath(ProposedPlaylistName(S)));

    const std::string current = S.Settings.Get(kCurrentPlaylistLine);
    ReadStartupPlaylist(current);

    S.AutoPlay = OptionOn(S.Settings, kAutoPlayLine);
    if (S.AutoPlay) {
        AutoPlay1->setText("Stop AutoPlay");
        sequence_->AwaitAutoPlay();
    } else {
        AutoPlay1->setText("AutoPlay");
    }

    if (OptionOn(S.Settings, kNoBorderLine)) {
        ApplyBorderlessLayout();
        S.NoBorderAtStart = true;
        NoBorder1->setText("Border at Start-up");
    } else {
        ApplyBorderedLayout();
        NoBorder1->setText("No Border at Start-up");
    }

    S.MinimizeAtStart = OptionOn(S.Settings, kMinimizeLine);
    ApplyStillTime();
    qCInfo(LogForm, "started in %s: playlist %s with %d entries; AutoPlay %d, No Border %d, Minimize %d",
           S.HomeDir.c_str(), current.c_str(), S.Playlist.Count(), S.AutoPlay, S.NoBorderAtStart, S.MinimizeAtStart);
}

void TKestrovane::ReadStartupPlaylist(const std::string& path) {
    if (startupRead_ == nullptr) startupRead_ = NewFileSystemLane();
    const unsigned long long edits = S.PlaylistEdits;
    // A local disk answers within the grace, and the start goes on as if the
    // file had been read in place: a file that cannot be opened then ends
    // the start at this step. Nothing is written either way: the settings
    // already name the playlist.
    startupRead_->Start(
        [path] {
            PlaylistReading reading;
            try {
                if (FileExists(path)) reading.entries.LoadFromFile(path);
            } catch (const std::exception& error) {
                reading.error = error.what();
            }
            return reading;
        },
        [this, edits](PlaylistReading& reading) {
            // A playlist the user chose or built meanwhile is newer: it stays.
            if (reading.error.empty() && edits == S.PlaylistEdits) {
                EditPlaylist(*this).Assign(std::move(reading.entries));
            }
            StartupPlaylistSettled();
            if (!reading.error.empty()) throw Exception(reading.error);
        },
        [this, path] {
            StartupPlaylistSettled();
            throw Exception(DoesNotAnswer("The playlist " + path));
        });
}

void TKestrovane::StartupPlaylistSettled() {
    if (autoPlayAwaitsPlaylist_) {
        autoPlayAwaitsPlaylist_ = false;
        // Plays what is there now, or nothing when there is nothing.
        sequence_->AutoPlayAtSplashEnd();
    }
    // A late answer comes from the event loop, outside any handler.
    emit Handled();
}

bool TKestrovane::PlaylistAwaited() const { return startupRead_ != nullptr && startupRead_->Pending(); }

}  // namespace kestrovane
