#pragma once
// The engine's cores, each with its news (MpvDeck): the loaded clip's, the
// spare one the next clip is primed on (made for the first clip primed,
// gone once the player stops), and those replaced as they stopped
// answering. And the sound servers as the cores find them: a core falls
// back to no sound output when none can be opened, and one that waits on
// a server that does not answer is replaced by one without sound, sound
// being asked for again after kSilentFor.

#include <mpv/client.h>

#include <QTimer>
#include <chrono>
#include <memory>
#include <vector>

#include "media/mpv/deck.h"

namespace kestrovane {

class MpvVideo;

class MpvDecks {
public:
    // What the engine does with its cores.
    class Owner {
    public:
        // News of the loaded clip's core, and of the spare's.
        virtual void LoadedNews(const mpv_event& event) = 0;
        virtual void SpareNews(const mpv_event& event) = 0;
        // What every core is given as it is made, before it loads anything.
        virtual void Prepare(MpvCore& core) = 0;
        // Clips play without sound: the user is told (once, from the event loop).
        virtual void TellNoSound() = 0;

    protected:
        ~Owner() = default;
    };

    // video is the drawing every core is let go of through; it may be made
    // after the decks, and goes before them.
    MpvDecks(Owner& owner, MpvVideo& video);
    MpvDecks(const MpvDecks&) = delete;
    MpvDecks& operator=(const MpvDecks&) = delete;

    // The loaded clip's core is made (raises EMCIDeviceError when mpv cannot
    // be started).
    void Start();
    MpvDeck& Loaded() const { return *deck_; }
    // The spare core; null when there is none.
    MpvDeck* Spare() const { return spare_.get(); }
    // A spare core to prime on, made if need be (and replaced if it waits on
    // a sound server that does not answer); false when none can be made.
    bool EnsureSpare();
    // The player has stopped: the spare core goes.
    void RetireSpare();
    // The loaded clip's core and the spare change places.
    void ChangePlaces() { std::swap(deck_, spare_); }
    // mpv's core has stopped answering (it waits on a sound server that
    // does not answer): the deck goes, off the window's thread, and a new
    // one without sound takes its place.
    void ReplaceStuckLoaded() { ReplaceStuck(deck_); }
    // Hears what the cores have done and not told yet.
    void CatchUp();
    // The program ends: a core that still does not answer is left to itself.
    void ForsakeStuck();

    // A sound server stopped answering lately: cores are made without sound.
    bool Silenced() const;
    // A core tells of the sound output it opened (none: null).
    void OnSoundOutput(MpvDeck& deck, const char* name);
    // A core that plays without sound for want of an output tries the
    // outputs again, for the clip it is given now.
    void AskForSound(MpvDeck& deck);

private:
    // A core with its news handed to the owner; one without sound while a
    // sound server does not answer.
    std::unique_ptr<MpvDeck> Make();
    void ReplaceStuck(std::unique_ptr<MpvDeck>& deck);
    // The cores replaced that answer again go (their render contexts can
    // only go then).
    void RetireAnswering();

    Owner& owner_;
    MpvVideo& video_;
    std::unique_ptr<MpvDeck> deck_;
    std::unique_ptr<MpvDeck> spare_;
    // Cores replaced as they stopped answering, looked at every second.
    std::vector<std::unique_ptr<MpvDeck>> stuck_;
    QTimer stuckWatch_;
    // Until then, clips play without sound on cores made without it.
    std::chrono::steady_clock::time_point silentUntil_{};
    static constexpr std::chrono::seconds kSilentFor{30};
    // Whether the user has been told that clips play without sound.
    bool soundNoticeGiven_ = false;
};

}  // namespace kestrovane
