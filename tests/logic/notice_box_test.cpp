// The notice that never holds the program up: one box at most, no nested
// event loop, no blocked window, and later notices folded into the open box;
// while something plays, a strip at the window's foot that goes by itself.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QWidget>
#include <chrono>

#include "platform/widgets/notice_box.h"

namespace kestrovane::test {
namespace {

std::vector<QMessageBox*> Boxes() {
    std::vector<QMessageBox*> boxes;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(widget); box != nullptr && box->isVisible()) boxes.push_back(box);
    }
    return boxes;
}

void Deliver() {
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

TEST(NoticeBoxTest, ShowsWithoutWaitingOrBlockingTheWindow) {
    QWidget window;
    window.show();
    NoticeBox notice(&window);
    notice.Show("Cannot open /m/a.mp4: No such file or directory");  // returns at once
    ASSERT_TRUE(notice.IsShown());
    const std::vector<QMessageBox*> boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0]->windowModality(), Qt::NonModal);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(boxes[0]->testAttribute(Qt::WA_ShowWithoutActivating)) << "it would take the keys";
    EXPECT_EQ(boxes[0]->windowTitle(), "Kestrovane");
    EXPECT_EQ(notice.Text(), "Cannot open /m/a.mp4: No such file or directory");
    notice.Dismiss();
    Deliver();
    EXPECT_FALSE(notice.IsShown());
    EXPECT_TRUE(Boxes().empty());
}

TEST(NoticeBoxTest, FoldsLaterNoticesIntoTheOpenBox) {
    QWidget window;
    NoticeBox notice(&window);
    const struct {
        const char* given;
        std::string shown;  // the open box's text afterwards
    } steps[] = {
        {"a", "a"},
        {"b", "a\nb"},
        {"a", "b\na"},  // a text listed already moves to the end, once
        {"c", "b\na\nc"},
        {"d", "b\na\nc\nd"},
        {"e", "b\na\nc\nd\ne"},
        {"f", "1 earlier notice not listed.\na\nc\nd\ne\nf"},
        {"g", "2 earlier notices not listed.\nc\nd\ne\nf\ng"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.given);
        notice.Show(step.given);
        EXPECT_EQ(notice.Text(), step.shown);
        EXPECT_EQ(Boxes().size(), 1u) << "more than one box";
    }
    // Once closed, the next notice opens a fresh box with only its own text.
    notice.Dismiss();
    Deliver();
    notice.Show("h");
    EXPECT_EQ(notice.Text(), "h");
    EXPECT_EQ(Boxes().size(), 1u);
}

// A closed box is deleted from the event loop: a notice given after its OK
// but before its deletion must stay on screen, in a box of its own.
TEST(NoticeBoxTest, ANoticeGivenBetweenOkAndTheBoxsDeletionStaysShown) {
    QWidget window;
    NoticeBox notice(&window);
    notice.Show("first");
    notice.Dismiss();
    notice.Show("second");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Deliver();
    EXPECT_TRUE(notice.IsShown()) << "the notice vanished with the closed box";
    EXPECT_EQ(notice.Text(), "second");
    EXPECT_EQ(Boxes().size(), 1u);
    // And it closes as any other.
    notice.Dismiss();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Deliver();
    EXPECT_TRUE(Boxes().empty());
}

using std::chrono::milliseconds;

// Where a strip must stand: inside the window, at its foot, in its lower
// third (clear of the middle, where the picture's subject is), showing
// something, and on the screen where the window has that place.
void ExpectAtTheFoot(const NoticeBox& notice, const QWidget& window) {
    ASSERT_NE(notice.Strip(), nullptr);
    const QRect area = window.rect();
    const QRect place = notice.StripPlace();
    SCOPED_TRACE("strip at " + std::to_string(place.x()) + "," + std::to_string(place.y()) + " " +
                 std::to_string(place.width()) + "x" + std::to_string(place.height()) + " in " +
                 std::to_string(area.width()) + "x" + std::to_string(area.height()));
    EXPECT_TRUE(area.contains(place)) << "not inside the window";
    EXPECT_FALSE(place.contains(area.center())) << "over the middle of the window";
    EXPECT_LE(area.bottom() - place.bottom(), NoticeBox::kMargin) << "not at the window's foot";
    EXPECT_GE(place.top(), area.top() + area.height() * 2 / 3 - 1) << "reaches above the lower third";
    EXPECT_GT(place.height(), 0);
    EXPECT_GT(place.width(), 0);
    if (window.isVisible()) {
        EXPECT_TRUE(notice.Strip()->isVisible());
        EXPECT_EQ(notice.Strip()->geometry(), QRect(window.mapToGlobal(place.topLeft()), place.size()))
            << "on the screen elsewhere than its place in the window";
    }
}

const std::string kLongNotice =
    "Cannot play /media/loop/Spring opening of the new wing, the mayor's address, full length.mp4: "
    "the file is not sound or video";

// Waits (with a generous bound) until the notice has gone; the time it took.
milliseconds WaitGone(const NoticeBox& notice) {
    QElapsedTimer clock;
    clock.start();
    while (notice.IsShown() && clock.elapsed() < 20000) QTest::qWait(10);
    return milliseconds(clock.elapsed());
}

TEST(NoticeStripTest, SitsAtTheFootOfTheWindowWhileSomethingPlays) {
    const QSize sizes[] = {{800, 600}, {1920, 1080}, {1280, 1024}, {640, 480}, {400, 300}};
    for (const QSize& size : sizes) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        QWidget window;
        window.resize(size);
        window.show();
        NoticeBox notice(&window);
        notice.SetPlaying(true);
        notice.Show(kLongNotice);
        ASSERT_NE(notice.Strip(), nullptr) << "no strip while something plays";
        EXPECT_TRUE(Boxes().empty()) << "a box over the picture";
        EXPECT_EQ(notice.Text(), kLongNotice);
        ExpectAtTheFoot(notice, window);
        // Two notices still fit whole in a window of a usual size.
        notice.Show("No sound output could be opened");
        EXPECT_EQ(notice.Text(), kLongNotice + "\nNo sound output could be opened");
        ExpectAtTheFoot(notice, window);
        auto* label = qobject_cast<QLabel*>(notice.Strip());
        ASSERT_NE(label, nullptr);
        if (size.height() >= 480) {
            EXPECT_GE(label->height(), label->heightForWidth(label->width())) << "the text is cut off";
        }
        // The window changes size (No Border, the desktop): the strip follows.
        window.resize(size.width() / 2 + 100, size.height() / 2 + 100);
        ExpectAtTheFoot(notice, window);
    }
}

TEST(NoticeStripTest, TakesNeitherTheKeysNorTheMouse) {
    QWidget window;
    window.resize(800, 600);
    window.setFocusPolicy(Qt::StrongFocus);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    window.setFocus();
    QWidget* focused = QApplication::focusWidget();
    NoticeBox notice(&window);
    notice.SetPlaying(true);
    notice.Show(kLongNotice);
    ASSERT_NE(notice.Strip(), nullptr);
    Deliver();
    EXPECT_EQ(QApplication::focusWidget(), focused) << "the strip took the keyboard";
    EXPECT_EQ(QApplication::activeWindow(), &window);
    EXPECT_EQ(notice.Strip()->focusPolicy(), Qt::NoFocus);
    // Nor does the desktop give it the keyboard, and clicks go through it
    // to the window (a right click opens the menu there).
    EXPECT_TRUE(notice.Strip()->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(notice.Strip()->windowFlags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_TRUE(notice.Strip()->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(notice.Strip()->testAttribute(Qt::WA_ShowWithoutActivating));
}

// The strip stands above the window and its video as a window of its own:
// it goes where the window goes, and not on the screen while the window is
// minimised.
TEST(NoticeStripTest, FollowsTheWindow) {
    QWidget window;
    window.setGeometry(100, 80, 800, 600);
    window.show();
    NoticeBox notice(&window);
    notice.SetPlaying(true);
    notice.Show(kLongNotice);
    ExpectAtTheFoot(notice, window);
    window.move(300, 200);
    Deliver();
    ExpectAtTheFoot(notice, window);
    window.showMinimized();
    Deliver();
    ASSERT_NE(notice.Strip(), nullptr) << "a notice went with the window's minimising";
    EXPECT_FALSE(notice.Strip()->isVisible()) << "on the screen without its window";
    window.showNormal();
    Deliver();
    ExpectAtTheFoot(notice, window);
    window.hide();
    Deliver();
    EXPECT_FALSE(notice.Strip()->isVisible()) << "on the screen without its window";
}

TEST(NoticeStripTest, GoesByItselfOnceNoNewNoticeComes) {
    QWidget window;
    window.resize(800, 600);
    window.show();
    NoticeBox notice(&window);
    EXPECT_GE(NoticeBox::kStripTime, milliseconds(10000)) << "too short to read two lines";
    EXPECT_LE(NoticeBox::kStripTime, milliseconds(15000)) << "covers the picture too long";
    const milliseconds time(300);
    notice.SetStripTime(time);
    notice.SetPlaying(true);
    notice.Show("a");
    ASSERT_TRUE(notice.IsShown());
    const milliseconds took = WaitGone(notice);
    EXPECT_FALSE(notice.IsShown()) << "still up after " << took.count() << " ms";
    EXPECT_GE(took, time * 9 / 10) << "gone before its time";
    EXPECT_EQ(notice.Text(), "");
    // What it listed went with it: the next notice lists only itself.
    notice.Show("b");
    EXPECT_EQ(notice.Text(), "b");
}

TEST(NoticeStripTest, ANewNoticeKeepsItUpForTheWholeTimeAgain) {
    QWidget window;
    window.resize(800, 600);
    window.show();
    NoticeBox notice(&window);
    notice.SetPlaying(true);  // the strip time as the program has it
    notice.Show("a");
    QTest::qWait(400);
    ASSERT_NE(notice.Strip(), nullptr);
    const milliseconds before = notice.StripTimeLeft();
    EXPECT_LE(before, NoticeBox::kStripTime - milliseconds(300));
    notice.Show("b");
    const milliseconds after = notice.StripTimeLeft();
    EXPECT_GE(after, NoticeBox::kStripTime - milliseconds(100)) << "the time was not started again";
    EXPECT_GT(after, before);
    EXPECT_EQ(notice.Text(), "a\nb");
}

TEST(NoticeStripTest, WithNothingPlayingTheBoxWaitsForOk) {
    QWidget window;
    window.resize(800, 600);
    window.show();
    NoticeBox notice(&window);
    notice.SetStripTime(milliseconds(100));
    notice.Show("The playlist is still being read, so it was not saved.");
    EXPECT_EQ(notice.Strip(), nullptr);
    ASSERT_NE(notice.Box(), nullptr);
    QTest::qWait(600);  // the strip's time, several times over
    ASSERT_NE(notice.Box(), nullptr) << "the box went without its OK";
    EXPECT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(notice.Text(), "The playlist is still being read, so it was not saved.");
    notice.Dismiss();
    Deliver();
    EXPECT_FALSE(notice.IsShown());
}

// Files handed over are looked at before they play: a refusal given then
// must not wait over the picture once playback starts.
TEST(NoticeStripTest, PlaybackStartingTurnsTheBoxIntoTheStrip) {
    QWidget window;
    window.resize(800, 600);
    window.show();
    NoticeBox notice(&window);
    notice.SetStripTime(milliseconds(300));
    notice.Show("Not a file on this computer: https://example.org/a.mp4");
    ASSERT_NE(notice.Box(), nullptr);
    notice.SetPlaying(true);
    Deliver();
    EXPECT_TRUE(Boxes().empty()) << "the box stayed over the picture";
    ASSERT_NE(notice.Strip(), nullptr);
    EXPECT_EQ(notice.Text(), "Not a file on this computer: https://example.org/a.mp4");
    ExpectAtTheFoot(notice, window);
    notice.Show("b");
    EXPECT_EQ(notice.Text(), "Not a file on this computer: https://example.org/a.mp4\nb");
    WaitGone(notice);
    EXPECT_FALSE(notice.IsShown());

    // Playback stops while the strip is up: it goes on by its time; a notice
    // given now waits for OK, holding what the strip listed.
    notice.SetStripTime(NoticeBox::kStripTime);
    notice.Show("c");
    notice.SetPlaying(false);
    ASSERT_NE(notice.Strip(), nullptr);
    notice.Show("Playback stopped");
    EXPECT_EQ(notice.Strip(), nullptr);
    ASSERT_NE(notice.Box(), nullptr);
    EXPECT_EQ(notice.Text(), "c\nPlayback stopped");
    QTest::qWait(600);
    EXPECT_NE(notice.Box(), nullptr);
    notice.Dismiss();
    Deliver();
}

}  // namespace
}  // namespace kestrovane::test
