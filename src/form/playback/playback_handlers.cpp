// Playback: the play keys and the "Play", "Stop" and "No Border" items, and
// the media player's notifications. What plays next is decided by the play
// sequence (play_sequence.h).

#include <QAction>
#include <QFrame>

#include "app/kestrovane.h"
#include "media/media_player.h"
#include "playback/play_sequence.h"

namespace kestrovane {

void TKestrovane::PlayNext() { sequence_->PlayNext(); }

void TKestrovane::MediaPlayer1Notify() { sequence_->PlayEnded(); }

void TKestrovane::FormKeyPress(char& key) {
    const bool panelShown = Panel1->isVisible() || Panel2->isVisible() || Panel3->isVisible();
    if (!panelShown) {
        if (key == 'P' || key == 'p') {
            sequence_->Start();
        } else if (key == 'N' || key == 'n') {
            sequence_->Next();
        } else if (key == 'S' || key == 's') {
            sequence_->Stop();
        }
    }
    if (key == 27) close();
}

void TKestrovane::Play1Click() { sequence_->Start(); }

void TKestrovane::Stop1Click() { sequence_->Stop(); }

void TKestrovane::NoBoarder1Click() {
    if (!S.Borderless) {
        ApplyBorderlessLayout();
    } else {
        ApplyBorderedLayout();
    }
    S.Borderless = !S.Borderless;
    // The playing clip goes on in the changed window from where it was.
    sequence_->RestartInPlace();
}

void TKestrovane::ConnectPlaybackEvents() {
    On(MediaPlayer1, &TMediaPlayer::Notify, &TKestrovane::MediaPlayer1Notify);
    On(Play1, &QAction::triggered, &TKestrovane::Play1Click);
    On(Stop1, &QAction::triggered, &TKestrovane::Stop1Click);
    On(NoBoarder1, &QAction::triggered, &TKestrovane::NoBoarder1Click);
}

}  // namespace kestrovane
