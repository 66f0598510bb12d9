#pragma once
// PlaySequence: the one place that decides what plays next. It plays the
// current playlist without end from PlayIndex, answers the play keys and
// items, restarts a playing clip at its place for "No Border", takes the
// entry picked in the list display and the panels' "Close and Play", and
// starts AutoPlay when the splash ends. The form's handlers are short calls
// into it.
//
// Playback never sticks: an entry that cannot be opened, or that fails while
// it plays, is reported in a notice that does not wait for the user, and the
// next entry follows. A whole pass through the playlist in which nothing
// could be opened or played stops playback with one notice that says so. A
// playlist that became shorter under playback goes on from its first entry;
// one that became empty stops playback quietly.
//
// While a clip plays, the player knows which entry follows it, so that the
// next clip can start the moment the playing one ends.
//
// A round of the playlist takes kShortestRound at least: a list whose clips
// take no time (tiny sounds, empty files beside files that fail) goes round
// at a pace a person can see, not as fast as a core can open files. The
// keys act at once all the same.

#include <QObject>
#include <QRect>
#include <chrono>
#include <string>

#include "platform/stale_calls.h"

class QWidget;

namespace kestrovane {

class Prompts;
class TMediaPlayer;
struct SharedState;

class PlaySequence {
public:
    // display: the window that clips are shown in (null: none, in tests).
    PlaySequence(SharedState& state, TMediaPlayer& player, Prompts& prompts, QWidget* display);
    PlaySequence(const PlaySequence&) = delete;
    PlaySequence& operator=(const PlaySequence&) = delete;

    // Opens and plays the entry at PlayIndex and advances PlayIndex, with
    // wrap-around; playback is on afterwards unless the playlist is empty.
    void PlayNext();
    // The play of the open clip has ended (the player's notification).
    void PlayEnded();
    // "P" and "Play": a paused clip goes on where it stands; else plays the
    // entry that is next, unless playback is already under way or the
    // playlist is empty.
    void Start();
    // "N": the next entry, now.
    void Next();
    // The entry before the one playing (or paused, or the last one tried),
    // now; like Next, only while playback is on.
    void PlayPrevious();
    // The playing clip holds where it is; playback stays on, and nothing
    // comes next until it goes on.
    void Pause();
    // The paused clip goes on where it stands.
    void Resume();
    // Pauses a playing clip; else as Start (a paused one goes on).
    void PlayPause();
    // Moves the open clip (playing or paused) to ms from its start; past its
    // end, on to the next entry. False when no clip is open to move.
    bool Seek(long long ms);
    // A clip is open and held where it is.
    bool Paused() const;
    // "S", "Stop" and opening the list display: playback stops.
    void Stop();
    // "No Border", after the window has changed: the playing clip is opened
    // again in the changed window and goes on from where it was.
    void RestartInPlace();
    // "Close and Play": the first entry comes next; plays it unless playback
    // is already under way.
    void PlayFromFirst();
    // The list display's pick: that entry comes next.
    void Pick(int index);
    // The playlist may have changed: what comes next is told to the player
    // again, from the event loop, once the change is complete.
    void NextChanged();
    // Start-up with AutoPlay on: playback is on while the splash runs,
    // nothing is open until it ends.
    void AwaitAutoPlay();
    // The splash has ended: AutoPlay starts the playlist, unless a key has
    // started or stopped playback meanwhile or there is nothing to play.
    void AutoPlayAtSplashEnd();

    // Playback is under way: a clip is open, or the next entry is on its way.
    bool Busy() const;
    // Entries in a row that were opened but played nothing or could not be
    // opened at all.
    int UnplayedInARow() const { return unplayed_; }

    static constexpr std::chrono::milliseconds kShortestRound{1000};
    // Tests of what a round plays set their own (0: no pace).
    void SetShortestRound(std::chrono::milliseconds round) { shortestRound_ = round; }

private:
    // Playback goes on or off; the prompts are told, as notices are shown
    // differently while something plays.
    void SetPlaying(bool playing);
    void StartFromRest();
    // The entry could not be opened or played: report it and go on.
    void EntryFailed(const std::string& message);
    // Counts an entry that played nothing; false when a whole pass has
    // played nothing and playback has stopped.
    bool CountUnplayed();
    void QueueNextEntry();
    // Tells the player which entry follows the playing one, so that it can
    // be ready the moment the playing one ends.
    void TellNext();
    void CancelQueued();
    QRect Bounds() const;
    // What comes after a play that ended or an entry that failed: the next
    // entry, at once, unless it begins a round that would come sooner than
    // kShortestRound after the last began.
    void GoOn();

    SharedState& S;
    TMediaPlayer& player_;
    Prompts& prompts_;
    QWidget* display_;
    QObject queue_;            // queued steps onto the event loop
    bool nextQueued_ = false;  // a TellNext is on its way
    StaleCalls steps_;         // a queued step superseded by a newer one is dropped
    bool stepQueued_ = false;  // the next entry is on its way
    bool skipped_ = false;     // "N" ended the play being notified
    int unplayed_ = 0;
    int current_ = -1;  // the entry opened last; -1: none yet
    // When the round under way began (its first entry opened); the clock's
    // epoch: none yet.
    std::chrono::steady_clock::time_point roundBegan_{};
    std::chrono::milliseconds shortestRound_ = kShortestRound;
};

}  // namespace kestrovane
