// Playback: plays the current playlist without end, answers the play keys and
// the "Play", "Stop" and "No Border" items, and restarts a playing clip at its
// place when the window changes layout.

#include <QAction>
#include <QFrame>

#include <algorithm>

#include "app/kestrovane.h"
#include "platform/exceptions.h"
#include "playback/media_player.h"

namespace kestrovane {

void TKestrovane::PlayNext() {
    if (!S.Playing) unplayedInARow_ = 0;  // playback starts from rest
    S.Playing = true;
    MediaPlayer1->FileName = S.Playlist.Get(S.PlayIndex);
    if (++S.PlayIndex >= S.Playlist.Count()) S.PlayIndex = 0;
    MediaPlayer1->SetDisplay(this);
    MediaPlayer1->Open();
    try {
        MediaPlayer1->SetDisplayRect(rect());
        MediaPlayer1->Play();
    } catch (...) {
        // A clip that cannot be sized or started is closed; playback halts
        // here with no notification to come.
        MediaPlayer1->Close();
    }
}

void TKestrovane::MediaPlayer1Notify() {
    if (!S.Playing) return;
    // A clip that ended where it began played nothing. When a whole pass
    // through the playlist plays nothing, going on would only spin.
    unplayedInARow_ = MediaPlayer1->EndedAt() > 0 ? 0 : unplayedInARow_ + 1;
    MediaPlayer1->Close();
    if (unplayedInARow_ >= std::max(1, S.Playlist.Count())) {
        S.Playing = false;
        throw Exception("Playback stopped: no entry of the playlist has anything to play");
    }
    PlayNext();
}

void TKestrovane::FormKeyPress(char& key) {
    const bool panelShown = Panel1->isVisible() || Panel2->isVisible() || Panel3->isVisible();
    if (!panelShown) {
        if ((key == 'P' || key == 'p') && S.Playlist.Count() > 0 && !S.Playing) {
            PlayNext();
        } else if ((key == 'N' || key == 'n') && S.Playing) {
            // The stopped play's notification brings the next entry.
            MediaPlayer1->Stop();
            MediaPlayer1->Close();
        } else if ((key == 'S' || key == 's') && S.Playing) {
            MediaPlayer1->Stop();
            MediaPlayer1->Close();
            S.Playing = false;
        }
    }
    if (key == 27) close();
}

void TKestrovane::Play1Click() {
    if (!S.Playing && S.Playlist.Count() > 0) PlayNext();
}

void TKestrovane::Stop1Click() {
    if (!S.Playing) return;
    S.Playing = false;
    MediaPlayer1->Stop();
    MediaPlayer1->Close();
}

void TKestrovane::NoBoarder1Click() {
    if (!S.Borderless) {
        ApplyBorderlessLayout();
    } else {
        ApplyBorderedLayout();
    }
    S.Borderless = !S.Borderless;
    if (!S.Playing) return;

    // Restart the clip in the changed window at the place it had reached. The
    // stopped play's notification is still queued; the new Open drops it, so
    // it cannot skip the restarted clip.
    S.Playing = false;
    S.SavedPosition = MediaPlayer1->Position();
    MediaPlayer1->Stop();
    MediaPlayer1->Close();
    MediaPlayer1->SetDisplay(this);
    MediaPlayer1->Open();
    MediaPlayer1->SetDisplayRect(rect());
    MediaPlayer1->SetPosition(S.SavedPosition);
    S.Playing = true;
    MediaPlayer1->Play();
}

void TKestrovane::ConnectPlaybackEvents() {
    On(MediaPlayer1, &TMediaPlayer::Notify, &TKestrovane::MediaPlayer1Notify);
    On(Play1, &QAction::triggered, &TKestrovane::Play1Click);
    On(Stop1, &QAction::triggered, &TKestrovane::Stop1Click);
    On(NoBoarder1, &QAction::triggered, &TKestrovane::NoBoarder1Click);
}

}  // namespace kestrovane
