// The current list display: what it highlights, how a pick sets the entry
// that plays next, its own right-click menu, and the whole road of a new
// user from building a playlist to picking the next entry in the display.

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <algorithm>

#include "platform/paths.h"
#include "platform/widgets/browsers.h"
#include "playlist_ui.h"
#include "support/form_fixture.h"

namespace kestrovane::test {
namespace {

// Tests ListBox4, the display of state.Playlist, by triggering the form's actions and sending
// clicks and keys to its widgets. The usual path is Start, a filled playlist, Display, then input,
// with the outcome read from state.PlayIndex, the recorded media loads and the prompts. PlayIndex
// names the entry that the next play loads; starting an entry moves it on by one and, after the
// last entry, back to 0. A pick in the display writes PlayIndex, while opening or closing the
// display leaves it alone.
class ListDisplayTest : public FormTest {
protected:
    TKestrovane& Start() {
        MakeForm();
        // Points the form at the test's own directory before it is shown, so that later file work
        // stays with the files the test writes.
        state.HomeDir = Dir();
        form->show();
        return *form;
    }
    void Display() {
        form->DisplayCurrentList1->trigger();
        ProcessEvents();
    }
    void Type(char key) {
        // Keys go to the focused widget, as they would for a user, so a focused list gets the
        // chance to consume them. isAncestorOf is false for the form itself and for widgets of
        // other windows; in those cases the form receives the key.
        QWidget* focused = QApplication::focusWidget();
        QTest::keyClick(focused != nullptr && form->isAncestorOf(focused) ? focused : form.get(), key);
        ProcessEvents();
    }
    void Names(int count) {
        // Replaces the entries but leaves PlayIndex alone, so a test that needs another start than
        // the current one sets it after this call.
        state.Playlist.Clear();
        for (int i = 0; i < count; ++i) state.Playlist.Add(PathOf("clip" + std::to_string(i) + ".wav"));
    }
    // The splash plays no part here.
    void StopSplash() {
        if (form->Timer1 != nullptr) form->Timer1->stop();
    }
    bool RowInView(int row) const {
        // visualRect is in viewport coordinates, as is the viewport's rect. The whole row must
        // fit, so a row cut off at the edge counts as out of view.
        const QRect rect = form->ListBox4->visualRect(form->ListBox4->model()->index(row, 0));
        return form->ListBox4->viewport()->rect().contains(rect);
    }
};

TEST_F(ListDisplayTest, HighlightsTheEntryThatPlaysNextWhenThereIsOne) {
    // An index equal to the count (3 of 3) or beyond it (7 of 3) highlights nothing, and so does
    // an empty list. Row 150 of 200 makes the display scroll.
    const struct {
        int entries;
        int playIndex;
        int highlighted;
    } cases[] = {{0, 0, -1}, {1, 0, 0}, {3, 3, -1}, {3, 7, -1}, {3, 1, 1}, {200, 150, 150}};
    Start();
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.entries << " entries, PlayIndex " << c.playIndex);
        Names(c.entries);
        state.PlayIndex = c.playIndex;
        Display();
        EXPECT_TRUE(form->ListBox4->isVisible());
        EXPECT_EQ(Rows(*form->ListBox4), Lines(state.Playlist));
        EXPECT_EQ(form->ListBox4->ItemIndex(), c.highlighted);
        if (c.highlighted >= 0) {
            EXPECT_TRUE(RowInView(c.highlighted)) << "scrolled into view";
        }
        // An index out of range is not corrected by the display: 7 is still 7 afterwards.
        EXPECT_EQ(state.PlayIndex, c.playIndex);
        form->ClosePlayList1->trigger();
        EXPECT_FALSE(form->ListBox4->isVisible());
    }
    EXPECT_EQ(form->ListBox4->geometry(), QRect(8, 16, 777, 417)) << "a fixed place whatever the window";
    EXPECT_TRUE(prompts.errors.empty());
}

TEST_F(ListDisplayTest, OpeningStopsPlaybackAndClosingRestartsNothing) {
    Start();
    Names(3);
    // Play loads clip0 and sets PlayIndex to 1; the end of that clip then loads clip1 and sets it
    // to 2. That makes the two loads counted below.
    form->Play1Click();
    backend->FinishClip();
    ProcessEvents();
    ASSERT_EQ(media.loaded, PathOf("clip1.wav"));
    ASSERT_EQ(state.PlayIndex, 2);

    Display();
    EXPECT_FALSE(state.Playing);
    EXPECT_TRUE(media.loaded.empty()) << "the clip is closed";
    EXPECT_EQ(form->ListBox4->ItemIndex(), 2) << "the entry after the stopped clip";
    // Gives a late end-of-play event the chance to arrive; if it were still acted on, a third load
    // would show up.
    ProcessEvents();
    EXPECT_EQ(media.loads.size(), 2u) << "the stopped play's end brings no next clip";

    form->ClosePlayList1->trigger();
    ProcessEvents();
    EXPECT_EQ(media.loads.size(), 2u);
    EXPECT_FALSE(state.Playing);
    EXPECT_EQ(state.PlayIndex, 2);
    // "Close List Display" on a hidden display changes nothing.
    form->CloseListDisplay1->trigger();
    EXPECT_FALSE(form->ListBox4->isVisible());
    EXPECT_TRUE(prompts.errors.empty());
}

// Panels opened before the display stay usable beside it; every change they
// make to the playlist shows in the display at once, with the entry that
// plays next highlighted, so a pick always names the entry it shows.
TEST_F(ListDisplayTest, ShowsThePlaylistAsItIsNow) {
    Start();
    for (int line = 0; line < 6; ++line) state.Settings.Add("none");
    WriteFile("Mix.plt", "a\r\nb\r\nc\r\n");
    WriteFile("other.wav", "x");
    form->ListBox2->AddItem("Mix.plt");
    form->NewPlayList1->trigger();
    form->SelectPlayList1->trigger();
    ClickRow(*form->ListBox2, 0);
    // Set after the click that loads a, b and c, so the entry that plays next is "b" when the
    // display opens.
    state.PlayIndex = 1;
    Display();
    ASSERT_EQ(Rows(*form->ListBox4), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(&form->ListBox4->Items(), &state.Playlist) << "shown in place, not copied";

    prompts.chosenFiles.push_back("/added.wav");
    QTest::mouseClick(form->Button5, Qt::LeftButton);  // "Add File"
    EXPECT_EQ(Rows(*form->ListBox4), (std::vector<std::string>{"a", "b", "c", "/added.wav"}));
    ClickRow(*form->ListBox3, 0);  // removes "a"
    EXPECT_EQ(Lines(state.Playlist), (std::vector<std::string>{"b", "c", "/added.wav"}));
    EXPECT_EQ(Rows(*form->ListBox4), Lines(state.Playlist));
    // The index stays 1 while the entries move up, so the highlight now stands on "c" instead of
    // "b".
    EXPECT_EQ(form->ListBox4->ItemIndex(), 1) << "the entry that plays next";
    ClickRow(*form->ListBox4, 2);
    EXPECT_EQ(state.PlayIndex, 2);
    EXPECT_EQ(form->ListBox4->Item(2), "/added.wav");

    QTest::mouseClick(form->Button1, Qt::LeftButton);  // "Add All" in the builder
    EXPECT_EQ(state.Playlist.Count(), 3);              // Kestrovane.ini, Mix.plt, other.wav
    EXPECT_EQ(Rows(*form->ListBox4), Lines(state.Playlist));
    // "Add All" replaced the entries, but the picked index 2 is still within the three new ones
    // and stays highlighted.
    EXPECT_EQ(form->ListBox4->ItemIndex(), 2);
    form->NewPlayList1->trigger();
    EXPECT_EQ(form->ListBox4->Count(), 0);

    // Closed, the display keeps no rows and follows nothing.
    form->ClosePlayList1->trigger();
    EXPECT_EQ(form->ListBox4->Count(), 0);
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    // The playlist has been refilled by now, so a display still tied to it would show rows here.
    EXPECT_EQ(form->ListBox4->Count(), 0);
    Display();
    EXPECT_EQ(Rows(*form->ListBox4), Lines(state.Playlist));
    EXPECT_TRUE(prompts.errors.empty());
}

TEST_F(ListDisplayTest, PlayingWithNothingOpenStopsAndShowsTheDisplayWithoutAnError) {
    Start();
    Names(2);
    state.Playing = true;  // as during the splash with AutoPlay on
    Display();
    EXPECT_TRUE(prompts.errors.empty());
    EXPECT_FALSE(state.Playing);
    EXPECT_TRUE(form->ListBox4->isVisible());
    // No clip is open, so stopping must clear Playing without a single call to the media object.
    EXPECT_TRUE(media.calls.empty());
}

TEST_F(ListDisplayTest, APickSetsTheEntryThatPlaysNext) {
    Start();
    // Keys follow the focus, and a widget has it only while its window is active, so the test
    // stops here if activation fails.
    ASSERT_TRUE(ShowActive(*form));
    Names(3);
    Display();
    EXPECT_EQ(form->ListBox4->ItemIndex(), 0);

    ClickRow(*form->ListBox4, 2);
    EXPECT_EQ(state.PlayIndex, 2);
    EXPECT_TRUE(media.loads.empty()) << "a pick starts nothing";
    Type('p');
    EXPECT_EQ(media.loaded, PathOf("clip2.wav"));
    // Entry 2 is the last of three, so starting it wraps the index round to 0.
    EXPECT_EQ(state.PlayIndex, 0);
    EXPECT_EQ(form->ListBox4->ItemIndex(), 2) << "the key does not move the selection";

    // A click on the row already selected picks it again.
    Type('s');
    // Row 2 is still selected, so the selection does not change; PlayIndex going from 0 back to 2
    // shows that the click itself counts as a pick.
    ClickRow(*form->ListBox4, 2);
    EXPECT_EQ(state.PlayIndex, 2);
    // The arrow keys only move the highlight; Enter picks.
    QTest::keyClick(form->ListBox4, Qt::Key_Up);
    EXPECT_EQ(form->ListBox4->ItemIndex(), 1);
    EXPECT_EQ(state.PlayIndex, 2);
    QTest::keyClick(form->ListBox4, Qt::Key_Return);
    EXPECT_EQ(state.PlayIndex, 1);
    Type('p');
    EXPECT_EQ(media.loaded, PathOf("clip1.wav"));
    EXPECT_EQ(state.PlayIndex, 2);
    EXPECT_TRUE(prompts.errors.empty());
}

TEST_F(ListDisplayTest, PlayKeysDoNotSelectRowsByTheirFirstLetter) {
    Start();
    ASSERT_TRUE(ShowActive(*form));
    // Relative entries that begin with the play keys' letters.
    for (const char* name : {"intro.wav", "next.wav", "play.wav", "song.wav"}) state.Playlist.Add(name);
    Display();
    ClickRow(*form->ListBox4, 0);
    // Qt's item views search their rows by typed letters. If the list took this key, the highlight
    // would jump to "play.wav" in row 2 instead of staying on row 0.
    Type('p');
    EXPECT_EQ(media.loaded, PathOf("intro.wav"));
    EXPECT_EQ(state.PlayIndex, 1);
    EXPECT_EQ(form->ListBox4->ItemIndex(), 0);
    // Loads the entry at PlayIndex 1 and moves the index to 2. A letter search would have moved
    // the highlight to row 1.
    Type('n');
    EXPECT_EQ(media.loaded, PathOf("next.wav"));
    EXPECT_EQ(state.PlayIndex, 2);
    EXPECT_EQ(form->ListBox4->ItemIndex(), 0);
}

TEST_F(ListDisplayTest, RightClickOpensItsOwnMenuAtTheScreenCentre) {
    Start();
    Names(5);
    state.PlayIndex = 1;
    Display();
    ClickRow(*form->ListBox4, 3, Qt::RightButton);
    const QPoint at = form->ListBox4->visualRect(form->ListBox4->model()->index(3, 0)).center();
    // A context menu request is an event separate from the button press, so it is sent by hand,
    // with its position both in the viewport and on the screen.
    QContextMenuEvent request(QContextMenuEvent::Mouse, at, form->ListBox4->viewport()->mapToGlobal(at));
    QApplication::sendEvent(form->ListBox4->viewport(), &request);

    ASSERT_TRUE(form->PopupMenu2->isVisible());
    const QRect screen = form->screen()->geometry();
    // Adding topLeft keeps this right for a screen that does not start at the origin. For
    // 1920x1080 at 0,0 the point is 960,540, whereas QRect::center() would give 959,539.
    EXPECT_EQ(form->PopupMenu2->pos(), screen.topLeft() + QPoint(screen.width() / 2, screen.height() / 2));
    EXPECT_FALSE(form->PopupMenu1->isVisible()) << "the main menu stays closed";
    EXPECT_EQ(form->ListBox4->ItemIndex(), 1) << "the right click does not pick";
    EXPECT_EQ(state.PlayIndex, 1);

    form->PopupMenu2->hide();
    form->ClosePlayList1->trigger();
    EXPECT_FALSE(form->ListBox4->isVisible());
    EXPECT_EQ(state.PlayIndex, 1);
}

// A new user builds a playlist with the mouse, saves it, chooses it again
// after a restart, plays it, opens the display and picks the next entry.
TEST_F(ListDisplayTest, NewUserRoadFromBuildingToPickingTheNextEntry) {
    for (const char* name : {"one.wav", "two.mp3", "three.avi"}) WriteFile("media-" + std::string(name), "x");

    // First start: the disclaimer is accepted.
    prompts.answers.push_back(Prompts::Answer::Ok);
    MakeForm();
    // The disclaimer is asked in here, so its answer has to be queued beforehand.
    form->FormCreate();
    StopSplash();
    form->show();
    ASSERT_TRUE(prompts.errors.empty()) << prompts.errors.front();
    EXPECT_EQ(form->Edit1->text(), "PlayList0");

    form->NewPlayList1->trigger();
    ProcessEvents();
    ASSERT_EQ(Rows(*form->FileListBox1),
              (std::vector<std::string>{"Kestrovane.ini", "media-one.wav", "media-three.avi", "media-two.mp3"}));
    // Clicking rows 2, 1 and 3 adds three, one and two. This differs from the listed order, so the
    // saved file shows that the order of the clicks is kept.
    ClickRow(*form->FileListBox1, 2);
    ClickRow(*form->FileListBox1, 1);
    ClickRow(*form->FileListBox1, 3);
    form->Edit1->selectAll();
    QTest::keyClicks(form->Edit1, "Road");
    QTest::mouseClick(form->Button3, Qt::LeftButton);
    QTest::mouseClick(form->Button9, Qt::LeftButton);
    ProcessEvents();
    ASSERT_EQ(ReadFile("Road.plt"),
              PathOf("media-three.avi") + "\r\n" + PathOf("media-one.wav") + "\r\n" + PathOf("media-two.mp3") + "\r\n");
    // The suggested name moves on from PlayList0 to PlayList1 even though the list was saved as
    // "Road".
    EXPECT_EQ(form->Edit1->text(), "PlayList1");

    // Restart.
    form.reset();
    // Clears everything held in memory, so the three entries found after the restart can only come
    // from disk. The form is destroyed first because its widgets work on this state.
    state = SharedState{};
    MakeForm();
    form->FormCreate();
    StopSplash();
    ASSERT_TRUE(ShowActive(*form));
    ASSERT_TRUE(prompts.errors.empty()) << prompts.errors.front();
    EXPECT_EQ(state.Playlist.Count(), 3) << "the saved playlist is loaded at start";

    form->SelectPlayList1->trigger();
    ASSERT_EQ(Rows(*form->ListBox2), std::vector<std::string>{"Road.plt"});
    ClickRow(*form->ListBox2, 0);
    ASSERT_EQ(form->ListBox3->Count(), 3);
    QTest::mouseClick(form->Button4, Qt::LeftButton);  // "Close and Play"
    ProcessEvents();
    EXPECT_EQ(media.loaded, PathOf("media-three.avi"));

    Display();
    EXPECT_FALSE(state.Playing);
    // Entry 0 was playing, so the index had already moved to 1 when the display stopped it.
    EXPECT_EQ(form->ListBox4->ItemIndex(), 1);
    ClickRow(*form->ListBox4, 2);
    form->ClosePlayList1->trigger();
    // The display is closed by now; the pick lives in PlayIndex, so the key still starts row 2.
    Type('p');
    EXPECT_EQ(media.loaded, PathOf("media-two.mp3"));
    EXPECT_TRUE(state.Playing);
    EXPECT_EQ(state.PlayIndex, 0);
    EXPECT_TRUE(prompts.errors.empty());
}

}  // namespace
}  // namespace kestrovane::test
