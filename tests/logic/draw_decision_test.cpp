// What the video's drawing thread does at a core's turn, decided from a
// snapshot of what it knows: each row is a turn the drawing tells apart,
// with everything it does then.

#include <gtest/gtest.h>

#include <QSize>
#include <ostream>
#include <string>
#include <vector>

#include "media/video/draw_decision.h"

namespace kestrovane {

// gtest prints an action that differs field by field.
void PrintTo(const DrawAction& action, std::ostream* out) {
    const char* ways[] = {"nothing", "show kept", "render"};
    *out << "{way " << ways[static_cast<int>(action.way)] << ", takeCue " << action.takeCue << ", warmDone "
         << action.warmDone << ", forgetKept " << action.forgetKept << ", onWindow " << action.onWindow << ", skip "
         << action.skip << ", swap " << action.swap << ", fresh " << action.fresh << ", keep " << action.keep
         << ", leaveKept " << action.leaveKept << "}";
}

namespace test {
namespace {

bool Same(const DrawAction& a, const DrawAction& b) {
    return a.way == b.way && a.takeCue == b.takeCue && a.warmDone == b.warmDone && a.forgetKept == b.forgetKept &&
           a.onWindow == b.onWindow && a.skip == b.skip && a.swap == b.swap && a.fresh == b.fresh && a.keep == b.keep &&
           a.leaveKept == b.leaveKept;
}

const QSize kWindow(640, 360);

// A core with its render context, in a window on the screen.
DrawSnapshot Core() {
    DrawSnapshot snapshot;
    snapshot.renderContext = true;
    snapshot.exposed = true;
    snapshot.pixels = kWindow;
    return snapshot;
}

// The core on the screen, its picture kept at the window's size, Show
// asking for it.
DrawSnapshot CuedWithKept() {
    DrawSnapshot snapshot = Core();
    snapshot.onScreen = true;
    snapshot.cue = true;
    snapshot.kept = true;
    snapshot.keptSize = kWindow;
    return snapshot;
}

// The core primed beside the one on the screen, asked by Warm for its
// clip's first frame, none handed over since the clip was asked for.
DrawSnapshot Warmed() {
    DrawSnapshot snapshot = Core();
    snapshot.warm = true;
    snapshot.handed = 4;
    snapshot.expected = 4;
    return snapshot;
}

struct Turn {
    std::string name;
    DrawSnapshot snapshot;
    DrawAction expected;
};

DrawAction Nothing() { return {}; }

// A frame of the core on the screen drawn into the window and shown.
DrawAction Drawn(bool fresh) {
    DrawAction action;
    action.way = DrawWay::kRender;
    action.takeCue = true;
    action.onWindow = true;
    action.swap = true;
    action.fresh = fresh;
    action.leaveKept = true;
    return action;
}

// A frame passed over undrawn, with the drawing thread's context on the
// offscreen surface.
DrawAction PassedOver(bool onScreen) {
    DrawAction action;
    action.way = DrawWay::kRender;
    action.takeCue = onScreen;
    action.skip = true;
    action.leaveKept = onScreen;
    return action;
}

// The primed core's first frame rendered into its kept picture, away from
// the window (no frame under way there for a hide to wait for).
DrawAction KeptAhead() {
    DrawAction action;
    action.way = DrawWay::kRender;
    action.warmDone = true;
    action.forgetKept = true;
    action.keep = true;
    action.leaveKept = true;
    return action;
}

template <typename Change>
DrawSnapshot With(DrawSnapshot snapshot, Change change) {
    change(snapshot);
    return snapshot;
}

std::vector<Turn> Turns() {
    DrawAction showKept;
    showKept.way = DrawWay::kShowKept;
    showKept.takeCue = true;
    showKept.onWindow = true;
    showKept.swap = true;

    DrawAction awaitedPassedOver = PassedOver(false);
    awaitedPassedOver.forgetKept = true;
    DrawAction awaitedHeld = Nothing();
    awaitedHeld.forgetKept = true;
    DrawAction warmUnseen = PassedOver(false);
    warmUnseen.warmDone = true;
    warmUnseen.forgetKept = true;
    warmUnseen.leaveKept = true;

    return {
        {"no render context, asked everything: nothing, nothing taken",
         With(CuedWithKept(),
              [](DrawSnapshot& s) {
                  s.renderContext = false;
                  s.frameHanded = true;
                  s.warm = true;
              }),
         Nothing()},
        {"new frame on the core on the screen: drawn, shown, due at its time",
         With(Core(),
              [](DrawSnapshot& s) {
                  s.onScreen = true;
                  s.frameHanded = true;
              }),
         Drawn(true)},
        {"frame drawn again on the screen (resized, uncovered): shown, keeps its time",
         With(Core(), [](DrawSnapshot& s) { s.onScreen = true; }), Drawn(false)},
        {"core on the screen, window hidden: passed over",
         With(Core(),
              [](DrawSnapshot& s) {
                  s.onScreen = true;
                  s.frameHanded = true;
                  s.exposed = false;
              }),
         PassedOver(true)},
        {"core on the screen, window of no size: passed over",
         With(Core(),
              [](DrawSnapshot& s) {
                  s.onScreen = true;
                  s.frameHanded = true;
                  s.pixels = QSize(640, 0);
              }),
         PassedOver(true)},
        {"kept picture shown at a change", CuedWithKept(), showKept},
        {"kept picture shown at a change, a frame handed over meanwhile",
         With(CuedWithKept(), [](DrawSnapshot& s) { s.frameHanded = true; }), showKept},
        {"kept picture of another size (resized since): the frame at hand drawn",
         With(CuedWithKept(), [](DrawSnapshot& s) { s.keptSize = QSize(320, 180); }), Drawn(false)},
        {"cue without a kept picture (it could not be kept): the frame at hand drawn",
         With(CuedWithKept(), [](DrawSnapshot& s) { s.kept = false; }), Drawn(false)},
        {"kept picture, no cue (its core went on): the frame drawn",
         With(CuedWithKept(), [](DrawSnapshot& s) { s.cue = false; }), Drawn(false)},
        {"cue while the window is hidden: passed over, cue used up",
         With(CuedWithKept(), [](DrawSnapshot& s) { s.exposed = false; }), PassedOver(true)},
        {"primed core's first frame handed over: kept off the screen",
         With(Warmed(), [](DrawSnapshot& s) { s.frameHanded = true; }), KeptAhead()},
        {"primed core's first frame passed over since the clip was asked for: kept",
         With(Warmed(), [](DrawSnapshot& s) { s.handed = 5; }), KeptAhead()},
        {"primed core held, its first frame at hand: kept all the same",
         With(Warmed(),
              [](DrawSnapshot& s) {
                  s.frameHanded = true;
                  s.held = true;
              }),
         KeptAhead()},
        {"primed core's first frame at hand, window hidden: passed over, Warm answered",
         With(Warmed(),
              [](DrawSnapshot& s) {
                  s.frameHanded = true;
                  s.exposed = false;
              }),
         warmUnseen},
        {"primed core, its first frame not handed over yet: the last clip's passed over", Warmed(), awaitedPassedOver},
        {"primed core held, its first frame not handed over yet: waits",
         With(Warmed(), [](DrawSnapshot& s) { s.held = true; }), awaitedHeld},
        {"held core: its frames wait for Show",
         With(Core(),
              [](DrawSnapshot& s) {
                  s.held = true;
                  s.frameHanded = true;
                  s.cue = true;
              }),
         Nothing()},
        {"core not on the screen: passed over, its kept picture left as it is",
         With(CuedWithKept(),
              [](DrawSnapshot& s) {
                  s.onScreen = false;
                  s.frameHanded = true;
              }),
         PassedOver(false)},
        {"core on the screen, held and warm left over: drawn as any",
         With(Core(),
              [](DrawSnapshot& s) {
                  s.onScreen = true;
                  s.frameHanded = true;
                  s.held = true;
                  s.warm = true;
              }),
         Drawn(true)},
    };
}

TEST(DrawDecisionTest, EachTurnIsDecidedAsTheDrawingTellsItApart) {
    for (const Turn& turn : Turns()) {
        SCOPED_TRACE(turn.name);
        const DrawAction action = DecideDraw(turn.snapshot);
        EXPECT_TRUE(Same(action, turn.expected)) << "decided " << ::testing::PrintToString(action) << "\nexpected "
                                                 << ::testing::PrintToString(turn.expected);
    }
}

// The part decided under the core's lock is the whole one's: what it takes
// from the core's askers is the same, whatever the window's state turns
// out to be, and a turn it ends is ended for good.
TEST(DrawDecisionTest, TheCoresPartIsTheWholeDecisionsOwn) {
    for (const Turn& turn : Turns()) {
        SCOPED_TRACE(turn.name);
        const DrawAction part = DecideTurn(turn.snapshot);
        const DrawAction whole = DecideDraw(turn.snapshot);
        EXPECT_EQ(part.takeCue, whole.takeCue);
        EXPECT_EQ(part.warmDone, whole.warmDone);
        EXPECT_EQ(part.forgetKept, whole.forgetKept);
        EXPECT_EQ(part.way == DrawWay::kNothing, whole.way == DrawWay::kNothing);
    }
}

}  // namespace
}  // namespace test
}  // namespace kestrovane
