// Files dropped on the program: what a drag may carry, the builder's list
// taking files and folders, and the black window opening the builder with
// them; every other drag is refused and changes nothing.

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFrame>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>

#include "hanging_share.h"
#include "platform/dropped_files.h"
#include "platform/exceptions.h"
#include "platform/file_system_calls.h"
#include "platform/paths.h"
#include "platform/widgets/list_box.h"
#include "playlist_ui.h"
#include "support/event_loop.h"
#include "support/form_fixture.h"

namespace kestrovane::test {
namespace {

class DropTest : public FormTest {
protected:
    void SetUp() override {
        FormTest::SetUp();
        QDir().mkpath(FromNativePath(PathOf("songs")));
        WriteFile("a.mp3", "a");
        WriteFile("b.wav", "b");
        WriteFile("songs/one.ogg", "1");
        WriteFile("songs/.hidden.mp3", "h");
        QDir().mkpath(FromNativePath(PathOf("songs/sub")));
        ::mkfifo(PathOf("pipe").c_str(), 0600);
        ASSERT_EQ(::symlink(PathOf("a.mp3").c_str(), PathOf("link.mp3").c_str()), 0);
    }

    static std::unique_ptr<QMimeData> Carrying(const QList<QUrl>& urls) {
        auto data = std::make_unique<QMimeData>();
        data->setUrls(urls);
        return data;
    }
    QUrl File(const std::string& name) const { return QUrl::fromLocalFile(FromNativePath(PathOf(name))); }

    // Drags data over target and drops it there; whether it was taken.
    static bool Drop(QWidget* target, const QMimeData& data) {
        const QPoint at(10, 10);
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &move);
        if (enter.isAccepted() != move.isAccepted()) ADD_FAILURE() << "enter and move disagree";
        if (!enter.isAccepted()) return false;
        EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
        QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        ProcessEvents();
        return drop.isAccepted();
    }

    void OpenBuilder() {
        form->show();
        form->NewPlayList1->trigger();
        ASSERT_TRUE(form->Panel1->isVisible());
    }
    QWidget* List() const { return form->ListBox1->viewport(); }
};

// Whether a drag may drop is told from its addresses alone; what they are is
// looked at once dropped.
TEST_F(DropTest, OnlyLocalFilesAndFoldersAreTaken) {
    struct Case {
        const char* what;
        QList<QUrl> urls;
        bool dropAllowed;                  // by the addresses alone
        std::vector<std::string> entries;  // what the drop brings; empty: refused
    };
    const Case cases[] = {
        {"a file", {File("a.mp3")}, true, {PathOf("a.mp3")}},
        {"files in order", {File("b.wav"), File("a.mp3")}, true, {PathOf("b.wav"), PathOf("a.mp3")}},
        {"a folder", {File("songs")}, true, {PathOf("songs/one.ogg")}},
        {"a link to a file", {File("link.mp3")}, true, {PathOf("link.mp3")}},
        {"a pipe", {File("pipe")}, true, {}},
        {"a missing file", {File("gone.mp3")}, true, {}},
        {"a device", {QUrl::fromLocalFile("/dev/null")}, true, {}},
        {"a file and a pipe", {File("a.mp3"), File("pipe")}, true, {}},
        {"a web address", {QUrl("https://example.com/a.mp3")}, false, {}},
        {"a file and a web address", {File("a.mp3"), QUrl("https://example.com/b.mp3")}, false, {}},
        {"nothing", {}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<std::vector<std::string>> paths = DroppedPaths(*Carrying(c.urls));
        ASSERT_EQ(paths.has_value(), c.dropAllowed);
        if (!paths) continue;
        EXPECT_EQ(paths->size(), static_cast<size_t>(c.urls.size()));
        if (c.entries.empty()) {
            EXPECT_THROW(DroppedEntries(*paths), Exception);
        } else {
            EXPECT_EQ(Lines(DroppedEntries(*paths)), c.entries);
        }
    }
    QMimeData text;
    text.setText(QString::fromStdString(PathOf("a.mp3")));
    EXPECT_FALSE(DroppedPaths(text).has_value());
}

TEST_F(DropTest, BuilderListAddsFilesAndTheFilesOfFolders) {
    MakeForm();
    OpenBuilder();
    SetPlaylist({"first.mp3"});
    form->ListBox1->ShowItemsOf(state.Playlist);

    EXPECT_TRUE(Drop(List(), *Carrying({File("b.wav"), File("songs"), File("a.mp3")})));
    // A folder brings its plain visible files only, as "Add All" takes them.
    const std::vector<std::string> expected = {PathOf("first.mp3"), PathOf("b.wav"), PathOf("songs/one.ogg"),
                                               PathOf("a.mp3")};
    ASSERT_EQ(state.Playlist.Count(), 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(state.Playlist.Get(i), expected[i]);
    EXPECT_EQ(form->ListBox1->Items().Count(), 4);
    EXPECT_EQ(form->ListBox1->Item(3), PathOf("a.mp3"));

    // Refused whole: nothing changes. A web address at once; a pipe once it
    // has been looked at, with a message naming it.
    EXPECT_FALSE(Drop(List(), *Carrying({QUrl("https://example.com/c.mp3")})));
    EXPECT_TRUE(prompts.errors.empty());
    Drop(List(), *Carrying({File("a.mp3"), File("pipe")}));
    EXPECT_EQ(prompts.errors, std::vector<std::string>{"Cannot add " + PathOf("pipe") +
                                                       ": it is not a file or a folder that can be read."});
    EXPECT_EQ(state.Playlist.Count(), 4);
    EXPECT_EQ(form->ListBox1->Items().Count(), 4);
    prompts.errors.clear();

    // A folder that cannot be read: the error is shown, nothing is added.
    ::chmod(PathOf("songs").c_str(), 0);
    if (::access(PathOf("songs").c_str(), R_OK) != 0) {
        Drop(List(), *Carrying({File("a.mp3"), File("songs")}));
        EXPECT_EQ(prompts.errors.size(), 1u);
        EXPECT_EQ(state.Playlist.Count(), 4);
    }
    ::chmod(PathOf("songs").c_str(), 0755);
}

TEST_F(DropTest, ADropWhoseFilesCannotBeReadAgainTakesWhatTheDragCarriedOnEntering) {
    // A busy source may not hand its files over a second time for the drop.
    MakeForm();
    OpenBuilder();
    const auto entering = Carrying({File("a.mp3")});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, entering.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(List(), &enter);
    ASSERT_TRUE(enter.isAccepted());
    QMimeData unreadable;
    QDropEvent drop(QPoint(10, 10), Qt::CopyAction, &unreadable, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(List(), &drop);
    ProcessEvents();
    EXPECT_TRUE(drop.isAccepted());
    ASSERT_EQ(state.Playlist.Count(), 1);
    EXPECT_EQ(state.Playlist.Get(0), PathOf("a.mp3"));
    // Looked at afresh: a file gone since is refused.
    ::unlink(PathOf("a.mp3").c_str());
    QApplication::sendEvent(List(), &enter);
    QDropEvent late(QPoint(10, 10), Qt::CopyAction, &unreadable, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(List(), &late);
    ProcessEvents();
    EXPECT_EQ(prompts.errors.size(), 1u);
    EXPECT_EQ(state.Playlist.Count(), 1);
}

TEST_F(DropTest, BlackWindowOpensTheBuilderWithTheDroppedFiles) {
    MakeForm();
    form->show();
    SetPlaylist({"old.mp3"});

    // During the splash the window takes nothing, as its menu does not open.
    state.MenuEnabled = false;
    EXPECT_FALSE(Drop(form.get(), *Carrying({File("a.mp3")})));
    EXPECT_FALSE(form->Panel1->isVisible());

    state.MenuEnabled = true;
    Drop(form.get(), *Carrying({File("pipe")}));
    EXPECT_EQ(prompts.errors.size(), 1u);
    EXPECT_FALSE(form->Panel1->isVisible()) << "a refused drop opened the builder";
    EXPECT_EQ(state.Playlist.Count(), 1);
    prompts.errors.clear();

    EXPECT_TRUE(Drop(form.get(), *Carrying({File("a.mp3"), File("songs")})));
    EXPECT_TRUE(form->Panel1->isVisible());
    ASSERT_EQ(state.Playlist.Count(), 2);  // a new playlist, as "New Play List" starts one
    EXPECT_EQ(state.Playlist.Get(0), PathOf("a.mp3"));
    EXPECT_EQ(state.Playlist.Get(1), PathOf("songs/one.ogg"));
    EXPECT_EQ(form->ListBox1->Items().Count(), 2);

    // With a panel open the window refuses: only the builder's list takes files.
    EXPECT_FALSE(Drop(form.get(), *Carrying({File("b.wav")})));
    form->Button9->click();
    form->SelectPlayList1->trigger();
    ASSERT_TRUE(form->Panel2->isVisible());
    EXPECT_FALSE(Drop(form.get(), *Carrying({File("b.wav")})));
    EXPECT_EQ(state.Playlist.Count(), 2);
    EXPECT_TRUE(prompts.errors.empty());
}

// On a share that stops answering, dragging over the window touches no file,
// and the drop's look at the files and its reading of folders run off the
// window's thread: the window goes on, the bound's message comes, and
// nothing changes. Once the share answers again, a drop is taken as usual,
// also when its answer comes late.
TEST_F(DropTest, DropsFromAShareThatStopsAnsweringNeverHoldTheWindow) {
    QDir().mkpath(FromNativePath(PathOf("share/music")));
    WriteFile("share/x.mp3", "x");
    WriteFile("share/music/y.ogg", "y");
    MakeForm();
    form->show();
    state.MenuEnabled = true;
    SetPlaylist({"old.mp3"});
    const auto carried = Carrying({File("share/x.mp3"), File("share/music")});
    const std::string gaveUp =
        "What was dropped (" + PathOf("share/x.mp3") + " and more) does not answer (gave up after 4 seconds)";
    {
        HangingShare share(PathOf("share"));
        // Onto the black window: the builder does not open, nothing changes.
        EXPECT_TRUE(Drop(form.get(), *carried)) << "the drag was refused";
        EXPECT_EQ(share.WindowThreadCalls(), 0) << share.WindowThreadPaths();
        ASSERT_TRUE(share.WaitHeld());
        ASSERT_TRUE(ProcessEventsUntil([&] { return !prompts.errors.empty(); }, 30000));
        EXPECT_EQ(prompts.errors, std::vector<std::string>{gaveUp});
        EXPECT_FALSE(form->Panel1->isVisible());
        EXPECT_EQ(Lines(state.Playlist), std::vector<std::string>{PathOf("old.mp3")});

        // Onto the builder's list: "Reading ...", then the bound, and the
        // playlist stays.
        prompts.errors.clear();
        form->NewPlayList1->trigger();
        SetPlaylist({"kept.mp3"});
        EXPECT_TRUE(Drop(List(), *carried));
        EXPECT_EQ(form->ListBox1->Notice().toStdString(), kReadingNotice);
        ASSERT_TRUE(ProcessEventsUntil([&] { return !prompts.errors.empty(); }, 30000));
        EXPECT_EQ(prompts.errors, std::vector<std::string>{gaveUp});
        EXPECT_EQ(Lines(state.Playlist), std::vector<std::string>{PathOf("kept.mp3")});
        EXPECT_EQ(Rows(*form->ListBox1), Lines(state.Playlist));
        EXPECT_EQ(share.WindowThreadCalls(), 0) << share.WindowThreadPaths();

        // Answering late, within the bound: the files are added then.
        prompts.errors.clear();
        EXPECT_TRUE(Drop(List(), *carried));
        share.Release();
        ASSERT_TRUE(ProcessEventsUntil([&] { return state.Playlist.Count() == 3; }, 20000));
        EXPECT_EQ(share.WindowThreadCalls(), 0) << share.WindowThreadPaths();
    }
    EXPECT_EQ(Lines(state.Playlist),
              (std::vector<std::string>{PathOf("kept.mp3"), PathOf("share/x.mp3"), PathOf("share/music/y.ogg")}));
    EXPECT_TRUE(prompts.errors.empty()) << prompts.errors.front();
}

}  // namespace
}  // namespace kestrovane::test
