// The playlist chooser panel driven as a user drives it: choosing a saved
// playlist (and choosing it again), removing entries, "Add File", "Save".

#include <QAction>
#include <QFrame>
#include <QPushButton>
#include <QTest>

#include "platform/paths.h"
#include "support/form_fixture.h"
#include "playlist_ui.h"

namespace kestrovane::test {
namespace {

class ChooserTest : public FormTest {
protected:
    // A started form with saved playlists listed as start-up lists them.
    TKestrovane& Start(std::initializer_list<std::pair<std::string, std::string>> saved) {
        MakeForm();
        state.HomeDir = Dir();
        for (int line = 0; line < 6; ++line) state.Settings.Add("none");
        WriteFile("Kestrovane.ini", state.Settings.Text());
        for (const auto& [name, content] : saved) {
            WriteFile(name, content);
            form->ListBox2->AddItem(name);
        }
        form->show();
        form->SelectPlayList1->trigger();
        return *form;
    }
    void Click(QPushButton* button) {
        QTest::mouseClick(button, Qt::LeftButton);
        ProcessEvents();
    }
    std::string SettingsLine0() const {
        const std::string ini = ReadFile("Kestrovane.ini");
        return ini.substr(0, ini.find("\r\n"));
    }
    std::vector<std::string> Entries() const { return Lines(state.Playlist); }
};

TEST_F(ChooserTest, OpeningOnlyShowsThePanel) {
    MakeForm();
    SetPlaylist({"loaded-at-start.wav"});
    state.PlayIndex = 7;
    form->show();
    form->SelectPlayList1->trigger();
    EXPECT_TRUE(form->Panel2->isVisible());
    const QRect outer = form->frameGeometry();
    EXPECT_EQ(form->Panel2->pos(), QPoint((outer.width() - 681) / 2, (outer.height() - 409) / 2));
    EXPECT_EQ(form->ListBox3->Count(), 0) << "not filled from the playlist loaded at start-up";
    EXPECT_EQ(state.Playlist.Count(), 1);
    EXPECT_EQ(state.PlayIndex, 7);
}

TEST_F(ChooserTest, ChoosingANameLoadsItRemembersItAndShowsItsEntries) {
    Start({{"Rock.plt", "/m/r1.mp3\r\n/m/r2.mp3\r\n"}, {"Jazz.plt", "/m/j1.mp3\n\n/m/j3.mp3"}});
    state.PlayIndex = 4;

    ClickRow(*form->ListBox2, 0);
    const std::vector<std::string> rock = {"/m/r1.mp3", "/m/r2.mp3"};
    EXPECT_EQ(Entries(), rock);
    EXPECT_EQ(Rows(*form->ListBox3), rock);
    EXPECT_EQ(state.Settings.Get(0), PathOf("Rock.plt"));
    EXPECT_EQ(SettingsLine0(), PathOf("Rock.plt"));
    EXPECT_EQ(state.PlayIndex, 4);

    // Unsaved edits are discarded by choosing the same name again.
    ClickRow(*form->ListBox3, 0);
    ASSERT_EQ(Entries(), std::vector<std::string>{"/m/r2.mp3"});
    ClickRow(*form->ListBox2, 0);
    EXPECT_EQ(Entries(), rock);
    EXPECT_EQ(Rows(*form->ListBox3), rock);

    // The arrow key loads each name it selects.
    form->ListBox2->setFocus();
    QTest::keyClick(form->ListBox2, Qt::Key_Down);
    const std::vector<std::string> jazz = {"/m/j1.mp3", "", "/m/j3.mp3"};
    EXPECT_EQ(Entries(), jazz);
    EXPECT_EQ(Rows(*form->ListBox3), jazz);
    EXPECT_EQ(SettingsLine0(), PathOf("Jazz.plt"));
    EXPECT_TRUE(prompts.errors.empty());
}

TEST_F(ChooserTest, ANameWhoseFileIsGoneEmptiesThePlaylistAndKeepsTheRest) {
    Start({{"Rock.plt", "/m/r1.mp3\r\n"}, {"Gone.plt", "x\r\n"}});
    ClickRow(*form->ListBox2, 0);
    ASSERT_EQ(form->ListBox3->Count(), 1);
    ASSERT_EQ(::unlink(PathOf("Gone.plt").c_str()), 0);

    ClickRow(*form->ListBox2, 1);
    EXPECT_EQ(prompts.errors, std::vector<std::string>{"Cannot open file " + PathOf("Gone.plt") + "."});
    EXPECT_EQ(state.Playlist.Count(), 0);
    EXPECT_EQ(SettingsLine0(), PathOf("Rock.plt"));
    EXPECT_EQ(Rows(*form->ListBox3), std::vector<std::string>{"/m/r1.mp3"});
}

TEST_F(ChooserTest, ARowClickRemovesItsEntryAndStaleRowsReportTheIndex) {
    Start({{"Mix.plt", "a\r\nb\r\nc\r\n"}});
    ClickRow(*form->ListBox2, 0);
    ClickRow(*form->ListBox3, 1);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(Rows(*form->ListBox3), (std::vector<std::string>{"a", "c"}));

    // The builder emptied the playlist meanwhile: the rows are stale.
    form->NewPlayList1->trigger();
    ClickRow(*form->ListBox3, 1);
    EXPECT_EQ(prompts.errors, std::vector<std::string>{"List index out of bounds (1)"});
    EXPECT_EQ(Rows(*form->ListBox3), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(state.Playlist.Count(), 0);
}

TEST_F(ChooserTest, AddFileAsksWithTheFileNameMarkerAndAppendsOnlyAChosenFile) {
    Start({{"Mix.plt", "a\r\n"}});
    ClickRow(*form->ListBox2, 0);

    prompts.chosenFiles.push_back(std::nullopt);  // cancelled
    Click(form->Button5);
    EXPECT_EQ(prompts.dialogInitialNames, std::vector<std::string>{"FileName"});
    EXPECT_EQ(Entries(), std::vector<std::string>{"a"});
    EXPECT_EQ(Rows(*form->ListBox3), std::vector<std::string>{"a"});

    prompts.chosenFiles.push_back(PathOf("new song.mp3"));
    Click(form->Button5);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"a", PathOf("new song.mp3")}));
    EXPECT_EQ(Rows(*form->ListBox3), Entries());

    // The row is appended to what the list shows, not refilled.
    form->NewPlayList1->trigger();
    prompts.chosenFiles.push_back("/x/y.wav");
    Click(form->Button5);
    EXPECT_EQ(Entries(), std::vector<std::string>{"/x/y.wav"});
    EXPECT_EQ(Rows(*form->ListBox3), (std::vector<std::string>{"a", PathOf("new song.mp3"), "/x/y.wav"}));
    EXPECT_TRUE(prompts.errors.empty());
}

TEST_F(ChooserTest, SaveWritesThePlaylistOverTheSelectedNameOnly) {
    Start({{"Rock.plt", "r\r\n"}, {"Jazz.plt", "j\r\n"}});
    // Nothing selected: the index error with -1, nothing written.
    Click(form->Button6);
    EXPECT_EQ(prompts.errors, std::vector<std::string>{"List index out of bounds (-1)"});
    EXPECT_EQ(ReadFile("Rock.plt"), "r\r\n");
    EXPECT_EQ(ReadFile("Jazz.plt"), "j\r\n");
    EXPECT_FALSE(Exists(".plt"));

    ClickRow(*form->ListBox2, 1);
    const std::string ini = ReadFile("Kestrovane.ini");
    // A list built in the builder since then is what is written.
    form->NewPlayList1->trigger();
    state.Playlist.Add("/built/one.wav");
    state.Playlist.Add("");
    Click(form->Button6);
    EXPECT_EQ(ReadFile("Jazz.plt"), "/built/one.wav\r\n\r\n");
    EXPECT_EQ(ReadFile("Rock.plt"), "r\r\n");
    EXPECT_EQ(ReadFile("Kestrovane.ini"), ini) << "the settings are not touched";
    EXPECT_EQ(Rows(*form->ListBox3), std::vector<std::string>{"j"});
    EXPECT_TRUE(form->Panel2->isVisible());

    // An empty playlist saves an empty file.
    state.Playlist.Clear();
    Click(form->Button6);
    EXPECT_EQ(ReadFile("Jazz.plt"), "");
    EXPECT_EQ(prompts.errors.size(), 1u);
}

}  // namespace
}  // namespace kestrovane::test
