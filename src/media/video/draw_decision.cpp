#include "media/video/draw_decision.h"

namespace kestrovane {

DrawAction DecideTurn(const DrawSnapshot& snapshot) {
    DrawAction action;
    if (!snapshot.renderContext) return action;
    // A cue is for the next draw of the core on the screen, drawn or not.
    action.takeCue = snapshot.onScreen;
    // The picture to keep is the clip's first frame: the one handed over
    // now, or one passed over since the clip was asked for, which mpv holds
    // still. Before that the frame at hand is the last clip's or none
    // (drawn black), and the first is waited for.
    if (!snapshot.onScreen && snapshot.warm) {
        action.forgetKept = true;
        action.warmDone = snapshot.frameHanded || snapshot.handed > snapshot.expected;
    }
    // A core set going before it is shown keeps its frames for then, after
    // the kept picture; mpv waits for them meanwhile.
    const bool held = !snapshot.onScreen && !action.warmDone && snapshot.held;
    if (held) return action;
    action.way = DrawWay::kRender;
    return action;
}

DrawAction DecideDraw(const DrawSnapshot& snapshot) {
    DrawAction action = DecideTurn(snapshot);
    if (action.way == DrawWay::kNothing) return action;
    const bool visible = snapshot.exposed && !snapshot.pixels.isEmpty();
    const bool shown = snapshot.onScreen && visible;
    // The picture to keep is drawn straight into the kept picture, away
    // from the window (and off the drawing thread, whose turns are the
    // clip's on the screen), at the window's size: a target of another
    // size would cost the frames drawn at the change mpv's setting up again.
    action.keep = action.warmDone && visible;
    action.onWindow = shown;
    const bool kept = snapshot.kept && !action.forgetKept;
    if (shown && snapshot.cue && kept && snapshot.keptSize == snapshot.pixels) {
        action.way = DrawWay::kShowKept;
        action.swap = true;
        action.keep = false;
        return action;
    }
    // Shown (or passed over while the window is not on the screen), the
    // core has gone on from its kept picture; a new one is kept once drawn.
    action.leaveKept = snapshot.onScreen || action.warmDone;
    // Other frames of a core not shown are passed over.
    action.skip = !action.onWindow && !action.keep;
    action.swap = shown;
    // A frame drawn again (the window was resized or uncovered, or mpv has
    // no new one yet) keeps the time of the one it repeats.
    action.fresh = shown && snapshot.frameHanded;
    return action;
}

}  // namespace kestrovane
