// The three start-up option items: flag, caption and line, the file rewritten
// whole, and what a short or unwritable file does to them.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QDir>
#include <QMenu>
#include <string>
#include <vector>

#include "file_system_helpers.h"
#include "media/media_player.h"
#include "platform/paths.h"
#include "settings/settings_file.h"
#include "support/form_fixture.h"

namespace kestrovane::test {
namespace {

// Each line ends in CRLF because the tests compare the saved file byte for byte, and a save writes
// CRLF.
const std::string kSixNone = "none\r\nnone\r\nnone\r\nnone\r\nnone\r\nnone\r\n";

// The members are pointers to members, not to objects, so one row serves every form the tests
// make; a plain QAction pointer would dangle once Start destroys the form.
struct OptionItem {
    const char* name;
    QAction* TKestrovane::*item;
    bool SharedState::*flag;
    // Counted from 0, so 1 is the second line of the file; the "List index out of bounds" messages
    // use the same count.
    int line;
    const char* captionOn;   // after a click that turns the option on
    const char* captionOff;  // after a click that turns it off
};

// The order matters: the short-file test picks rows by index, 0 to 2. The first two captions
// change with the flag, while the third row has the same text twice, so its caption cannot tell on
// from off.
const OptionItem kItems[] = {
    {"AutoPlay", &TKestrovane::AutoPlay1, &SharedState::AutoPlay, 1, "Stop AutoPlay", "AutoPlay"},
    {"No Border at Start-up", &TKestrovane::NoBorder1, &SharedState::NoBorderAtStart, 2, "Border at Start-up",
     "No Border at Start-up"},
    {"Minimize at Startup", &TKestrovane::MinimizeatStartup1, &SharedState::MinimizeAtStart, 3, "Minimize at Startup",
     "Minimize at Startup"},
};

// The six lines "none" with one line replaced.
std::string SixNoneWith(int line, const std::string& value) {
    std::string file;
    // SixNoneWith(2, "true") gives none, none, true, none, none, none. A line outside 0 to 5
    // replaces nothing and yields kSixNone.
    for (int i = 0; i < 6; ++i) file += (i == line ? value : "none") + "\r\n";
    return file;
}

// Each test writes a settings file, runs the form's start-up on it, triggers menu actions and then
// compares flag, caption and file. The starting state must come from the file through Start, since
// it resets the shared state each time.
class SettingsTest : public FormTest {
protected:
    void Start(const std::string& settings) {
        // The old form goes first, so that it is not alive while the state and prompts are
        // replaced. The media object is not reset here; tests that depend on its old value set it
        // themselves.
        form.reset();
        state = SharedState();
        prompts = ScriptedPrompts();
        panels = nullptr;
        // The file has to be in place before FormCreate runs, as start-up reads it.
        WriteFile("Kestrovane.ini", settings);
        MakeForm();
        form->Guarded(&TKestrovane::FormCreate);
    }
    // trigger() sends the action's signal as a click would, with no menu opened.
    void Click(const OptionItem& option) { (form.get()->*option.item)->trigger(); }
};

TEST_F(SettingsTest, EachItemTogglesItsFlagCaptionAndLine) {
    for (const OptionItem& option : kItems) {
        SCOPED_TRACE(option.name);
        Start(kSixNone);
        ASSERT_TRUE(prompts.errors.empty());
        // Fetched after Start, which has just replaced the form and with it the actions.
        QAction* item = form.get()->*option.item;
        // These baselines are taken after start-up, so only what the clicks do is measured.
        const int hides = panels->hides;
        const int shows = panels->shows;
        const Qt::WindowStates windowState = form->windowState();
        const Qt::WindowFlags windowFlags = form->windowFlags();

        Click(option);
        EXPECT_TRUE(state.*option.flag);
        EXPECT_EQ(item->text().toStdString(), option.captionOn);
        // Comparing the whole file also shows that the other five lines were left alone.
        EXPECT_EQ(ReadFile("Kestrovane.ini"), SixNoneWith(option.line, "true"));

        Click(option);
        EXPECT_FALSE(state.*option.flag);
        EXPECT_EQ(item->text().toStdString(), option.captionOff);
        // Turning an option off writes "false"; the line does not go back to "none".
        EXPECT_EQ(ReadFile("Kestrovane.ini"), SixNoneWith(option.line, "false"));

        // The options act at the next start only: nothing about the window
        // changes now.
        EXPECT_TRUE(prompts.errors.empty());
        EXPECT_EQ(panels->hides, hides);
        EXPECT_EQ(panels->shows, shows);
        EXPECT_EQ(form->windowState(), windowState);
        EXPECT_EQ(form->windowFlags(), windowFlags);
        EXPECT_FALSE(state.Playing);
    }
}

TEST_F(SettingsTest, MinimizeItemCaptionNeverChanges) {
    // Begins with the option on, so here the first click turns it off, the reverse of the table
    // test.
    Start(SixNoneWith(3, "true"));
    EXPECT_TRUE(state.MinimizeAtStart);
    EXPECT_EQ(form->MinimizeatStartup1->text(), "Minimize at Startup");
    EXPECT_FALSE(form->MinimizeatStartup1->isCheckable());
    form->MinimizeatStartup1->trigger();
    EXPECT_FALSE(state.MinimizeAtStart);
    EXPECT_EQ(form->MinimizeatStartup1->text(), "Minimize at Startup");
    EXPECT_EQ(ReadFile("Kestrovane.ini"), SixNoneWith(3, "false"));
}

TEST_F(SettingsTest, CapitalisedLineIsOffAndTheFirstClickTurnsItOn) {
    // Only the exact lower-case "true" counts as on. The click therefore turns the option on and
    // replaces "TRUE" with "true".
    Start(SixNoneWith(2, "TRUE"));
    EXPECT_FALSE(state.NoBorderAtStart);
    form->NoBorder1->trigger();
    EXPECT_TRUE(state.NoBorderAtStart);
    EXPECT_EQ(form->NoBorder1->text(), "Border at Start-up");
    EXPECT_EQ(ReadFile("Kestrovane.ini"), SixNoneWith(2, "true"));
}

TEST_F(SettingsTest, ExtraLinesAndLineEndsSurviveEverySave) {
    Start("/x/Rock.plt\ntrue\nnone\nnone\nnone\nnone\nseventh\neighth");
    form->AutoPlay1->trigger();
    form->NoBorder1->trigger();
    EXPECT_EQ(ReadFile("Kestrovane.ini"),
              "/x/Rock.plt\r\nfalse\r\ntrue\r\nnone\r\nnone\r\nnone\r\nseventh\r\neighth\r\n");
}

// Picture Time: the still time picked goes to the player at once, is kept
// after the six lines, and is in force again after a restart.
TEST_F(SettingsTest, PictureTimeActsAtOnceAndIsKeptAcrossARestart) {
    auto item = [this](const std::string& caption) -> QAction* {
        for (QAction* action : form->PictureTime1->actions()) {
            if (action->text().toStdString() == caption) return action;
        }
        // ADD_FAILURE rather than FAIL, because FAIL returns without a value and this lambda must
        // return a pointer.
        ADD_FAILURE() << "no item " << caption;
        return nullptr;
    };
    // Returns every checked caption, so two checked items, or none, show up as a mismatch.
    auto checked = [this] {
        std::vector<std::string> captions;
        for (QAction* action : form->PictureTime1->actions()) {
            if (action->isChecked()) captions.push_back(action->text().toStdString());
        }
        return captions;
    };
    Start(kSixNone);
    EXPECT_EQ(media.stillTimeMs, 10000) << "the default";
    EXPECT_EQ(checked(), std::vector<std::string>{"10 Seconds"});

    QAction* twenty = item("20 Seconds");
    ASSERT_NE(twenty, nullptr);
    twenty->trigger();
    EXPECT_TRUE(prompts.errors.empty());
    EXPECT_EQ(media.stillTimeMs, 20000) << "not in force at once";
    EXPECT_EQ(checked(), std::vector<std::string>{"20 Seconds"});
    // The file holds seconds and the player gets milliseconds: 20 here, 20000 above.
    EXPECT_EQ(ReadFile("Kestrovane.ini"), kSixNone + "StillTime=20\r\n");
    item("5 Seconds")->trigger();
    EXPECT_EQ(ReadFile("Kestrovane.ini"), kSixNone + "StillTime=5\r\n") << "the line is rewritten in place";

    // The next start reads it back.
    form.reset();
    // Cleared so that the 5000 below can only come from the new start. Start is not used, as it
    // would overwrite the saved file.
    media.stillTimeMs = 0;
    MakeForm();
    form->Guarded(&TKestrovane::FormCreate);
    EXPECT_EQ(media.stillTimeMs, 5000);
    EXPECT_EQ(checked(), std::vector<std::string>{"5 Seconds"});
    EXPECT_TRUE(prompts.errors.empty());
}

// A still time written by hand is taken when it is a whole number of
// seconds up to an hour; anything else leaves the default in force. Either
// way the line stays as it was until a time is picked.
TEST_F(SettingsTest, AStillTimeWrittenByHandIsTakenOrLeftAsItIs) {
    // An empty checked list means the time is in force but no menu item matches it, as with 15.
    // The limits are tested on both sides: 3600 is taken, 0 and 3601 are not.
    const struct {
        const char* line;
        long long stillTimeMs;
        std::vector<std::string> checked;
    } cases[] = {
        {"StillTime=15", 15000, {}},
        {"StillTime=60", 60000, {"60 Seconds"}},
        {"StillTime=3600", 3600000, {}},
        {"StillTime=0", 10000, {"10 Seconds"}},
        {"StillTime=3601", 10000, {"10 Seconds"}},
        {"StillTime=-5", 10000, {"10 Seconds"}},
        {"StillTime=ten", 10000, {"10 Seconds"}},
        {"StillTime=10s", 10000, {"10 Seconds"}},
        {"StillTime=", 10000, {"10 Seconds"}},
        {"StillTime=99999999999999999999", 10000, {"10 Seconds"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string file = kSixNone + c.line + "\r\n";
        // Without this, a case expecting 10000 could pass on the value left by the case before it.
        media.stillTimeMs = 0;
        Start(file);
        EXPECT_TRUE(prompts.errors.empty());
        EXPECT_EQ(media.stillTimeMs, c.stillTimeMs);
        std::vector<std::string> checked;
        for (QAction* action : form->PictureTime1->actions()) {
            if (action->isChecked()) checked.push_back(action->text().toStdString());
        }
        EXPECT_EQ(checked, c.checked);
        EXPECT_EQ(ReadFile("Kestrovane.ini"), file);
    }
}

// Options newer than the six lines are "Name=value" lines after the sixth:
// read from there, rewritten in place, added at the end, and every other
// line kept as it was.
TEST(NamedOptionTest, ReadsAndWritesNameValueLinesAfterTheSixth) {
    // The name must match right up to the equals sign, so "Volumes" is not "Volume". A present but
    // empty value reads as empty, not as the fallback. A two-line file gets four empty lines, so
    // that the option lands on the seventh.
    const struct {
        const char* what;
        std::string file;
        std::string read;   // NamedOption("Volume", "100") before the write
        std::string after;  // the file once Volume is set to 40
    } cases[] = {
        {"none yet", kSixNone, "100", kSixNone + "Volume=40\r\n"},
        {"one there", kSixNone + "Volume=70\r\n", "70", kSixNone + "Volume=40\r\n"},
        {"among others", kSixNone + "seventh\r\nVolume=70\r\nStill=5\r\n", "70",
         kSixNone + "seventh\r\nVolume=40\r\nStill=5\r\n"},
        {"a longer name is another", kSixNone + "Volumes=70\r\n", "100", kSixNone + "Volumes=70\r\nVolume=40\r\n"},
        {"in the six lines it is no option", SixNoneWith(5, "Volume=70"), "100",
         SixNoneWith(5, "Volume=70") + "Volume=40\r\n"},
        {"a short file is filled up to the sixth line", "a\r\nb\r\n", "100", "a\r\nb\r\n\r\n\r\n\r\n\r\nVolume=40\r\n"},
        {"an empty value", kSixNone + "Volume=\r\n", "", kSixNone + "Volume=40\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TStringList settings;
        settings.SetText(c.file);
        EXPECT_EQ(NamedOption(settings, "Volume", "100"), c.read);
        SetNamedOption(settings, "Volume", "40");
        EXPECT_EQ(settings.Text(), c.after);
        EXPECT_EQ(NamedOption(settings, "Volume"), "40");
    }
}

TEST_F(SettingsTest, ShortFileFlipsFlagAndCaptionButWritesNothing) {
    const struct {
        const char* what;
        std::string file;
        int item;  // index in kItems
        std::string error;
    } cases[] = {
        // Start-up stops early on these files too; its message comes first.
        {"AutoPlay, one line", "none\r\n", 0, "List index out of bounds (1)"},
        {"No Border, two lines", "none\r\ntrue\r\n", 1, "List index out of bounds (2)"},
        {"Minimize, three lines", "none\r\nnone\r\nnone\r\n", 2, "List index out of bounds (3)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const OptionItem& option = kItems[c.item];
        Start(c.file);
        // Read rather than assumed, since start-up stopped part-way through this file.
        const bool before = state.*option.flag;
        // Drops start-up's own message, leaving just the one the click raises.
        prompts.errors.clear();
        Click(option);
        EXPECT_EQ(prompts.errors, std::vector<std::string>{c.error});
        EXPECT_EQ(state.*option.flag, !before);
        EXPECT_EQ((form.get()->*option.item)->text().toStdString(), !before ? option.captionOn : option.captionOff);
        EXPECT_EQ(ReadFile("Kestrovane.ini"), c.file);
        // The list in memory has not grown either: the missing line is refused, not added.
        EXPECT_EQ(state.Settings.Text(), c.file);
    }
}

TEST_F(SettingsTest, UnwritableFileKeepsTheOldContentAndTheNewState) {
    Start(kSixNone);
    // Made after Start, which still has to write the file into this folder. A user such as root is
    // not bound by folder permissions, hence the skip.
    ReadOnlyFolder readOnly(Dir());
    if (!readOnly.Active()) GTEST_SKIP() << "this user cannot be kept out of a folder";
    form->AutoPlay1->trigger();
    EXPECT_EQ(prompts.errors, std::vector<std::string>{"Cannot create file " + Dir() + "/Kestrovane.ini."});
    EXPECT_TRUE(state.AutoPlay);
    EXPECT_EQ(form->AutoPlay1->text(), "Stop AutoPlay");
    // The list already holds the new value although the save failed, so memory and disk now
    // differ.
    EXPECT_EQ(state.Settings.Get(1), "true");
    EXPECT_EQ(ReadFile("Kestrovane.ini"), kSixNone);
}

TEST_F(SettingsTest, SavesGoToTheStartFolderWhereverTheWorkingFolderMoved) {
    Start(kSixNone);
    ASSERT_TRUE(QDir().mkpath(FromNativePath(Dir() + "/elsewhere")));
    // Moves the whole process, so a relative file name would now end up in the other folder.
    ASSERT_EQ(::chdir((Dir() + "/elsewhere").c_str()), 0);
    form->AutoPlay1->trigger();
    EXPECT_TRUE(prompts.errors.empty());
    EXPECT_EQ(ReadFile("Kestrovane.ini"), SixNoneWith(1, "true"));
    EXPECT_FALSE(::access((Dir() + "/elsewhere/Kestrovane.ini").c_str(), F_OK) == 0);
}

TEST_F(SettingsTest, WithoutAHomeFolderNothingIsWrittenAtTheRoot) {
    // The settings file could not be read at start-up, so the home folder was
    // never taken.
    ASSERT_FALSE(::access("/Kestrovane.ini", F_OK) == 0);
    Start(kSixNone);
    // With an empty folder, joining it to "/Kestrovane.ini" would name a file in the root.
    state.HomeDir.clear();
    form->AutoPlay1->trigger();
    EXPECT_EQ(prompts.errors,
              std::vector<std::string>{"Cannot create file Kestrovane.ini (the start-up folder is unknown)"});
    // A stray file is removed so that it does not trip the assertion at the start of the next run.
    if (::access("/Kestrovane.ini", F_OK) == 0) {
        ::unlink("/Kestrovane.ini");
        ADD_FAILURE() << "the settings were written into the root folder";
    }
}

TEST_F(SettingsTest, TogglesLeavePlaybackAlone) {
    Start(kSixNone);
    WriteFile("a.wav", "");
    SetPlaylist({"a.wav"});
    form->PlayNext();
    ASSERT_TRUE(media.playing);
    const size_t calls = media.calls.size();
    for (const OptionItem& option : kItems) Click(option);
    // Lets queued events run before the calls are counted again, so a delayed call to the player
    // would be noticed too.
    ProcessEvents();
    EXPECT_TRUE(media.playing);
    EXPECT_EQ(media.calls.size(), calls);
    EXPECT_TRUE(state.Playing);
}

}  // namespace
}  // namespace kestrovane::test
