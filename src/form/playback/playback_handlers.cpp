// Playback: the play keys and the "Play", "Stop" and "No Border" items, the
// volume, and the media player's notifications. What plays next is decided
// by the play sequence (play_sequence.h).

#include <QAction>
#include <QFrame>
#include <algorithm>
#include <charconv>
#include <string>

#include "app/kestrovane.h"
#include "media/media_player.h"
#include "playback/play_sequence.h"
#include "settings/settings_file.h"

namespace kestrovane {

namespace {

// "Volume=NN" in the settings file: a whole number from 0 to 100.
constexpr const char* kVolumeOption = "Volume";
constexpr int kFullVolume = 100;
// What one press of "+" or "-" changes.
constexpr int kVolumeStep = 5;

// The kept volume; full when there is none, or when the line holds anything
// but a whole number from 0 to 100 (edited by hand): that line stays as it
// is until the volume is changed.
int KeptVolume(const TStringList& settings) {
    const std::string text = NamedOption(settings, kVolumeOption);
    int percent = kFullVolume;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), percent);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || percent < 0 ||
        percent > kFullVolume) {
        return kFullVolume;
    }
    return percent;
}

}  // namespace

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
        } else if (key == '+' || key == '=') {
            // "=" is "+" without Shift on most keyboards.
            ChangeVolume(MediaPlayer1->Volume() + kVolumeStep);
        } else if (key == '-') {
            ChangeVolume(MediaPlayer1->Volume() - kVolumeStep);
        }
    }
    if (key == 27) close();
}

void TKestrovane::Play1Click() { sequence_->Start(); }

void TKestrovane::RestoreVolume() { MediaPlayer1->SetVolume(KeptVolume(S.Settings)); }

void TKestrovane::ChangeVolume(int percent) {
    percent = std::clamp(percent, 0, kFullVolume);
    // Heard at once, also when it cannot be kept.
    MediaPlayer1->SetVolume(percent);
    const std::string value = std::to_string(percent);
    if (NamedOption(S.Settings, kVolumeOption) == value) return;
    SetNamedOption(S.Settings, kVolumeOption, value);
    SaveSettings(S.Settings, S.HomeDir);
}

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
