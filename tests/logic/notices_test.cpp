// Notices in the running form: while a list plays they stand at the foot of
// the window in both layouts and the keys keep acting; a whole round that
// fails ends with the box that waits; "Last Notices" lists what was said,
// with times, and the log has it too.

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <algorithm>
#include <cctype>

#include "platform/widgets/prompts.h"
#include "playback/play_sequence.h"
#include "support/form_fixture.h"
#include "support/log_capture.h"

namespace kestrovane::test {
namespace {

// text with each time in it ("2027-01-04 23:59:00") written "<time>".
std::string WithoutTimes(const std::string& text) {
    // Here "d" stands for any digit and every other character must match itself, so a time is
    // exactly 19 characters long.
    static const std::string shape = "dddd-dd-dd dd:dd:dd";
    std::string out;
    // The loop has no step of its own: a match moves on by 19, anything else by one character.
    for (size_t i = 0; i < text.size();) {
        // This test keeps text[i + j] within the text. Fewer than 19 characters left cannot be a
        // time and are copied as they are.
        bool time = i + shape.size() <= text.size();
        for (size_t j = 0; time && j < shape.size(); ++j) {
            const char c = text[i + j];
            // The cast is needed because isdigit is undefined for a negative char, which a byte of
            // a UTF-8 path can be.
            time = shape[j] == 'd' ? std::isdigit(static_cast<unsigned char>(c)) != 0 : c == shape[j];
        }
        if (time) {
            out += "<time>";
            i += shape.size();
        } else {
            out += text[i++];
        }
    }
    return out;
}

// Tests script the engine through media, act on the form, then read the notice on the screen or,
// in the last test, the texts the prompts recorded.
class NoticesTest : public FormTest {
protected:
    // A shown form over the program's own prompts, with the desktop's panels.
    TKestrovane& MakeShownForm() {
        MakeForm({.qtPrompts = true});
        form->FindTaskbar();
        form->show();
        ProcessEvents();
        return *form;
    }
    // The cast is unchecked: it holds only for a form made with qtPrompts set, as MakeShownForm
    // does. A test that calls plain MakeForm reads prompts instead.
    NoticeBox& Notice() { return static_cast<QtPrompts&>(form->Ask()).Notice(); }
    // Looks through the whole application, not just the form, so a box left up by one test would
    // be counted in the next. Hidden boxes are left out.
    static std::vector<QMessageBox*> Boxes() {
        std::vector<QMessageBox*> boxes;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(widget); box != nullptr && box->isVisible()) {
                boxes.push_back(box);
            }
        }
        return boxes;
    }
    // A list whose first entry cannot be opened, then one that plays.
    void PlayListWithAFailingEntry() {
        SetPlaylist({"gone.mp4", "a.mp4"});
        // The failure has to be in place before Start, which goes to the first entry.
        media.failing.insert(PathOf("gone.mp4"));
        form->Sequence().Start();
        ProcessEvents();
        // A failed ASSERT here leaves only this helper, not the test that called it, so callers
        // check the strip for themselves.
        ASSERT_EQ(media.loaded, PathOf("a.mp4"));
        ASSERT_TRUE(media.playing);
    }
};

TEST_F(NoticesTest, WhileAListPlaysAFailingEntryIsNamedAtTheFootInBothLayouts) {
    MakeShownForm();
    // The third pass covers the way back from No Border to the framed layout.
    for (const bool borderless : {false, true, false}) {
        SCOPED_TRACE(borderless ? "No Border" : "framed");
        if (borderless) {
            form->ApplyBorderlessLayout();
        } else {
            form->ApplyBorderedLayout();
        }
        ProcessEvents();
        PlayListWithAFailingEntry();
        QWidget* strip = Notice().Strip();
        ASSERT_NE(strip, nullptr) << "no strip while the list plays";
        EXPECT_NE(Notice().Text().find(PathOf("gone.mp4")), std::string::npos) << Notice().Text();
        EXPECT_TRUE(Boxes().empty()) << "a box over the picture";
        EXPECT_EQ(strip->parentWidget(), form.get());
        const QRect area = form->rect();
        const QRect place = Notice().StripPlace();
        // The strip has the form as parent but its geometry is in screen coordinates, as for a
        // window of its own, so the place within the form is mapped before comparing.
        EXPECT_EQ(strip->geometry(), QRect(form->mapToGlobal(place.topLeft()), place.size()));
        EXPECT_TRUE(area.contains(place));
        EXPECT_FALSE(place.contains(area.center()));
        EXPECT_LE(area.bottom() - place.bottom(), NoticeBox::kMargin);
        // The strip stays in the lowest third, give or take a pixel of rounding: in a form 600
        // high its top is at 399 or below.
        EXPECT_GE(place.top(), area.height() * 2 / 3 - 1);
        // Each pass must begin at rest and with no notice, or the strip found next could be the
        // one from the pass before.
        form->Sequence().Stop();
        Notice().Dismiss();
    }
}

TEST_F(NoticesTest, TheKeysActWhileTheStripIsUp) {
    MakeShownForm();
    form->activateWindow();
    // Activation comes from the window system some time later; keys typed before it might not
    // arrive.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    PlayListWithAFailingEntry();
    ASSERT_NE(Notice().Strip(), nullptr);
    // Typed into the window, as the user types: S stops, P plays, N skips.
    QTest::keyClick(form->windowHandle(), Qt::Key_S, Qt::NoModifier);
    ProcessEvents();
    EXPECT_FALSE(state.Playing) << "S did not reach the window";
    EXPECT_NE(Notice().Strip(), nullptr) << "the strip goes by its time, not by a key";
    QTest::keyClick(form->windowHandle(), Qt::Key_P, Qt::NoModifier);
    ProcessEvents();
    EXPECT_TRUE(state.Playing) << "P did not reach the window";
    // Loads are counted because the path would show nothing: after a.mp4 the list comes round to
    // gone.mp4, which fails, and a.mp4 is loaded again.
    const size_t loads = media.loads.size();
    QTest::keyClick(form->windowHandle(), Qt::Key_N, Qt::NoModifier);
    ProcessEvents();
    EXPECT_GT(media.loads.size(), loads) << "N did not reach the window";
    // The strip must not take activation from the form, or later keys would go elsewhere.
    EXPECT_EQ(QApplication::activeWindow(), form.get());
}

TEST_F(NoticesTest, AWholeRoundThatFailsEndsWithTheBoxThatWaits) {
    MakeShownForm();
    Notice().SetStripTime(std::chrono::milliseconds(100));
    SetPlaylist({"gone.mp4", "lost.mp4"});
    media.failing = {PathOf("gone.mp4"), PathOf("lost.mp4")};
    form->Sequence().Start();
    ProcessEvents();
    ASSERT_FALSE(state.Playing);
    QTest::qWait(500);  // the strip's time, several times over
    EXPECT_EQ(Notice().Strip(), nullptr);
    const std::vector<QMessageBox*> boxes = Boxes();
    // Three notices were given, two failures and the stop, yet they share one box, a line each in
    // the order given.
    ASSERT_EQ(boxes.size(), 1u) << "nothing plays: the notice waits for OK";
    EXPECT_EQ(boxes[0]->text().toStdString(),
              "Cannot open " + PathOf("gone.mp4") + "\nCannot open " + PathOf("lost.mp4") +
                  "\nPlayback stopped: no entry of the playlist could be opened or played");
    Notice().Dismiss();
}

TEST_F(NoticesTest, ARefusalGivenBeforePlaybackGoesOnceItStarts) {
    MakeShownForm();
    Notice().SetStripTime(std::chrono::milliseconds(300));
    form->Ask().ShowNotice("Not a file on this computer: https://example.org/a.mp4");
    // Nothing plays yet, so the refusal comes as a box.
    ASSERT_EQ(Boxes().size(), 1u);
    SetPlaylist({"a.mp4"});
    form->Sequence().Start();
    ProcessEvents();
    EXPECT_TRUE(Boxes().empty()) << "the box stayed over the picture";
    // Starting playback does not drop the refusal: it moves from the box to the strip and then
    // goes by the strip's time.
    ASSERT_NE(Notice().Strip(), nullptr);
    QElapsedTimer clock;
    clock.start();
    while (Notice().IsShown() && clock.elapsed() < 20000) QTest::qWait(10);
    EXPECT_FALSE(Notice().IsShown());
}

TEST_F(NoticesTest, LastNoticesListsWhatWasSaidWithItsTimes) {
    // Capturing starts before the form is made, so nothing logged from then on is missed.
    LogCapture log("kestrovane.*=true");
    MakeForm();
    // Nothing said yet.
    form->LastNotices1->trigger();
    ASSERT_EQ(prompts.texts.size(), 1u);
    EXPECT_EQ(prompts.texts[0].caption, "Last Notices");
    EXPECT_EQ(prompts.texts[0].text, "No notices since the program started.");

    SetPlaylist({"gone.mp4", "a.mp4"});
    media.failing.insert(PathOf("gone.mp4"));
    form->Sequence().Start();
    ProcessEvents();
    backend->FinishClip();  // round the list: the entry fails again
    ProcessEvents();
    form->Sequence().Stop();
    form->Ask().ShowNotice("The playlist is still being read, so it was not saved.");
    form->LastNotices1->trigger();
    ASSERT_EQ(prompts.texts.size(), 2u);
    const std::string& text = prompts.texts[1].text;
    // The refusal was given last and so stands first. The two failures make one entry with its
    // latest time in front and its first time after "since". The times come from the real clock,
    // hence the masking.
    EXPECT_EQ(WithoutTimes(text),
              "<time>  The playlist is still being read, so it was not saved.\n<time>  Cannot open " +
                  PathOf("gone.mp4") + "  (2 times since <time>)");

    // The log has each notice as it was given.
    const std::vector<std::string> logged = log.Of("kestrovane.platform");
    const std::string gone = "notice: Cannot open " + PathOf("gone.mp4");
    // Unlike the list, the log does not merge repeats: the same failure is there twice.
    EXPECT_EQ(std::count(logged.begin(), logged.end(), gone), 2) << ::testing::PrintToString(logged);
    EXPECT_EQ(
        std::count(logged.begin(), logged.end(), "notice: The playlist is still being read, so it was not saved."), 1);
}

}  // namespace
}  // namespace kestrovane::test
