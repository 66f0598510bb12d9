#include "media/mpv/decks.h"

#include <cstring>
#include <utility>

#include "media/media_log.h"
#include "media/video/mpv_video.h"
#include "platform/exceptions.h"

namespace kestrovane {

MpvDecks::MpvDecks(Owner& owner, MpvVideo& video) : owner_(owner), video_(video) {
    stuckWatch_.setInterval(1000);
    QObject::connect(&stuckWatch_, &QTimer::timeout, [this] { RetireAnswering(); });
}

void MpvDecks::Start() { deck_ = Make(); }

std::unique_ptr<MpvDeck> MpvDecks::Make() {
    auto deck = std::make_unique<MpvDeck>(
        [this](MpvDeck& from, const mpv_event& event) {
            if (&from == deck_.get()) {
                owner_.LoadedNews(event);
            } else if (&from == spare_.get()) {
                owner_.SpareNews(event);
            }
        },
        Silenced());
    owner_.Prepare(deck->core);
    mpv_handle* mpv = deck->core.Handle();
    // A play ends when the clip reaches its end ("eof-reached": its last
    // sample and frame are with the outputs) or when mpv pauses it.
    mpv_observe_property(mpv, 0, "eof-reached", MPV_FORMAT_FLAG);
    mpv_observe_property(mpv, 0, "pause", MPV_FORMAT_FLAG);
    if (deck->core.SoundWanted()) mpv_observe_property(mpv, 0, "current-ao", MPV_FORMAT_STRING);
    return deck;
}

bool MpvDecks::EnsureSpare() {
    if (spare_ && Silenced() && spare_->core.Behind()) ReplaceStuck(spare_);
    if (spare_) return true;
    try {
        spare_ = Make();
    } catch (const EMCIDeviceError& error) {
        qCInfo(LogMedia, "no second core for priming: %s", error.what());
        return false;
    }
    return true;
}

void MpvDecks::RetireSpare() {
    if (!spare_) return;
    // Its news stops first; the core then ends off the window's thread, once
    // the drawing thread has let go of it (a clip it still opens from a share
    // that does not answer was withdrawn as it was dropped).
    const std::unique_ptr<MpvDeck> spare = std::move(spare_);
    spare->events.reset();
    video_.Retire(spare->core);
}

void MpvDecks::CatchUp() {
    deck_->events->Drain();
    if (spare_) spare_->events->Drain();
}

void MpvDecks::ForsakeStuck() {
    for (const auto& stuck : stuck_) video_.Forsake(stuck->core);
    stuck_.clear();
}

bool MpvDecks::Silenced() const { return std::chrono::steady_clock::now() < silentUntil_; }

void MpvDecks::ReplaceStuck(std::unique_ptr<MpvDeck>& deck) {
    qCInfo(LogMedia,
           "the media engine's core does not answer (its sound server does not); clips play without "
           "sound for %lld s on a new one",
           static_cast<long long>(kSilentFor.count()));
    silentUntil_ = std::chrono::steady_clock::now() + kSilentFor;
    std::unique_ptr<MpvDeck> fresh;
    try {
        fresh = Make();
    } catch (const EMCIDeviceError& error) {
        // No new core to be had: the clip waits for the old one.
        qCInfo(LogMedia, "no new core: %s", error.what());
        return;
    }
    stuck_.push_back(std::exchange(deck, std::move(fresh)));
    stuck_.back()->events.reset();
    stuckWatch_.start();
}

void MpvDecks::RetireAnswering() {
    for (auto it = stuck_.begin(); it != stuck_.end();) {
        if ((*it)->core.Behind()) {
            ++it;
            continue;
        }
        video_.Retire((*it)->core);
        it = stuck_.erase(it);
    }
    if (stuck_.empty()) stuckWatch_.stop();
}

void MpvDecks::OnSoundOutput(MpvDeck& deck, const char* name) {
    // None open right now (between clips, or not yet).
    if (name == nullptr || *name == '\0') return;
    const bool none = std::strcmp(name, "null") == 0;
    if (none && !deck.soundMissing) {
        qCInfo(LogMedia, "no sound output could be opened; playing without sound");
        // Told once in a run: a machine without sound stays so, and a
        // server that comes and goes is no news each time.
        if (!std::exchange(soundNoticeGiven_, true)) owner_.TellNoSound();
    } else if (!none && deck.soundMissing) {
        qCInfo(LogMedia, "sound comes through %s again", name);
    }
    deck.soundMissing = none;
}

void MpvDecks::AskForSound(MpvDeck& deck) {
    // Asked without waiting: the outputs' servers may not answer (one
    // stopped, or starting), and mpv's core waits for them, never the
    // window. While one did not answer lately, not asked at all.
    if (deck.soundMissing && !Silenced()) deck.core.ListenAgain();
}

}  // namespace kestrovane
