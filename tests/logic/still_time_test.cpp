// A picture's or a slide's time on the screen, without mpv: the still time
// kept at a millisecond at least, a slide told from a clip whose end comes
// early, what is left of a due time as it is shown, and the hold that ends
// once its time is up.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <chrono>

#include "media/mpv/still.h"

namespace kestrovane::test {
namespace {

using namespace std::chrono_literals;

TEST(StillTimeTest, TheStillTimeIsAMillisecondAtLeast) {
    StillTime still([] {});
    EXPECT_EQ(still.Ms(), 10000);  // until the player says
    struct Case {
        long long set, kept;
    };
    for (const Case& c : {Case{2500, 2500}, Case{1, 1}, Case{0, 1}, Case{-300, 1}}) {
        still.Set(c.set);
        EXPECT_EQ(still.Ms(), c.kept) << c.set;
    }
}

TEST(StillTimeTest, AClipWhoseEndComesMoreThanAQuarterSecondEarlyIsASlide) {
    EXPECT_TRUE(StillTime::SlideEnd(4000));
    EXPECT_TRUE(StillTime::SlideEnd(251));
    EXPECT_FALSE(StillTime::SlideEnd(250));  // a last frame of a slow clip
    EXPECT_FALSE(StillTime::SlideEnd(40));
    EXPECT_FALSE(StillTime::SlideEnd(0));
    EXPECT_FALSE(StillTime::SlideEnd(-20));
}

TEST(StillTimeTest, WhatIsLeftIsTheDueTimeLessTheTimeShown) {
    StillTime still([] {});
    still.Started(1200);
    EXPECT_EQ(still.StartedAtMs(), 1200);
    // Told right after the start: hardly anything has been shown yet.
    const long long left = still.LeftOfMs(60000);
    EXPECT_LE(left, 60000);
    EXPECT_GT(left, 50000);
    EXPECT_EQ(still.LeftOfMs(0), 0);
    EXPECT_EQ(still.LeftOfMs(-500), 0);
    // After some time shown, less is left, and a short due time is over.
    QTest::qSleep(30);
    EXPECT_LE(still.LeftOfMs(60000), 60000 - 30);
    EXPECT_EQ(still.LeftOfMs(20), 0);
}

TEST(StillTimeTest, AHoldEndsOnceItsTimeIsUpAndNothingHeldEndsNothing) {
    int ups = 0;
    StillTime still([&ups] { ++ups; });
    EXPECT_FALSE(still.Hold(0ms));
    EXPECT_FALSE(still.Hold(-5ms));
    QCoreApplication::processEvents();
    EXPECT_EQ(ups, 0);

    QElapsedTimer held;
    held.start();
    ASSERT_TRUE(still.Hold(50ms));
    ASSERT_TRUE(QTest::qWaitFor([&ups] { return ups > 0; }, 10000));
    EXPECT_GE(held.elapsed(), 40);  // a precise timer: not much before its time
    EXPECT_EQ(ups, 1);

    // A hold stopped (the play paused, or moved) never ends.
    ASSERT_TRUE(still.Hold(20ms));
    still.Stop();
    QTest::qWait(200);
    EXPECT_EQ(ups, 1);
}

}  // namespace
}  // namespace kestrovane::test
