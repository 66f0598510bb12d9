#pragma once
// What the drawing thread does with one core's turn, decided from what it
// knows at that moment and nothing else: no OpenGL, no mpv, no window. The
// video window takes the snapshot, asks here, and makes the calls the
// answer names.
//
// A turn is decided in two steps, as the drawing thread learns the facts:
// what the core was asked (under the lock its askers take, which the turn
// also answers: a cue taken, a first frame kept), then the window's state.
// The first step's answer is part of the whole one, so that both come from
// one snapshot. The second is decided under the lock the window's thread
// takes to hide the window, so that a frame goes into the window (onWindow)
// only while it is on the screen, and the window knows that one is.

#include <QSize>
#include <cstdint>

namespace kestrovane {

// What the drawing thread knows of one core and the window at its turn.
struct DrawSnapshot {
    // Of the core.
    bool renderContext = false;  // its render context was made
    bool frameHanded = false;    // mpv has handed over a frame not drawn yet (not one to draw again)
    bool onScreen = false;       // its frames are the ones on the screen
    bool cue = false;            // Show asked for its kept picture
    bool warm = false;           // Warm asked for its clip's first frame to be kept
    uint64_t handed = 0;         // frames mpv handed over, drawn or passed over
    uint64_t expected = 0;       // handed when the clip at hand was asked for
    bool held = false;           // its frames wait for Show
    bool kept = false;           // its kept picture holds the frame at hand
    QSize keptSize;              // of its kept picture
    // Of the window, read once the core's part is decided.
    bool exposed = false;  // a frame drawn into it can be seen
    QSize pixels;          // its size in pixels
};

// What is done with a frame of the core.
enum class DrawWay {
    kNothing,   // no render context, or its frames wait (held)
    kShowKept,  // the kept picture is copied to the screen
    kRender,    // mpv renders (or passes over) the frame at hand
};

struct DrawAction {
    // Of the core's part, applied under its askers' lock.
    bool takeCue = false;     // the cue is used up (whatever is drawn)
    bool warmDone = false;    // the frame to keep is at hand: Warm is answered
    bool forgetKept = false;  // what was kept before is not the frame awaited
    // kNothing here already in the core's part, for good; kRender there
    // until the window's state is known.
    DrawWay way = DrawWay::kNothing;
    bool onWindow = false;   // its OpenGL context is made current on the window (else offscreen)
    bool skip = false;       // mpv passes the frame over undrawn
    bool swap = false;       // the back buffer goes on the screen
    bool fresh = false;      // a new frame on the screen: the last one put up, due at its time
    bool keep = false;       // the frame is rendered into the kept picture, off the drawing thread
    bool leaveKept = false;  // the core goes on from its kept picture (done before rendering)
};

// The core's part: what it was asked, read from snapshot's core fields only.
DrawAction DecideTurn(const DrawSnapshot& snapshot);
// The whole of it, the core's part included.
DrawAction DecideDraw(const DrawSnapshot& snapshot);

}  // namespace kestrovane
