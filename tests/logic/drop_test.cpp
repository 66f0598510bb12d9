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

#include "platform/dropped_files.h"
#include "platform/list_box.h"
#include "platform/paths.h"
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
        ::symlink(PathOf("a.mp3").c_str(), PathOf("link.mp3").c_str());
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

TEST_F(DropTest, OnlyLocalFilesAndFoldersAreTaken) {
    struct Case {
        const char* what;
        QList<QUrl> urls;
        std::vector<std::string> taken;  // empty: refused
    };
    const Case cases[] = {
        {"a file", {File("a.mp3")}, {PathOf("a.mp3")}},
        {"files in order", {File("b.wav"), File("a.mp3")}, {PathOf("b.wav"), PathOf("a.mp3")}},
        {"a folder", {File("songs")}, {PathOf("songs")}},
        {"a link to a file", {File("link.mp3")}, {PathOf("link.mp3")}},
        {"a pipe", {File("pipe")}, {}},
        {"a missing file", {File("gone.mp3")}, {}},
        {"a device", {QUrl::fromLocalFile("/dev/null")}, {}},
        {"a web address", {QUrl("https://example.com/a.mp3")}, {}},
        {"a file and a web address", {File("a.mp3"), QUrl("https://example.com/b.mp3")}, {}},
        {"nothing", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<std::vector<std::string>> paths = DroppedPaths(*Carrying(c.urls));
        EXPECT_EQ(paths.value_or(std::vector<std::string>{}), c.taken);
        EXPECT_EQ(paths.has_value(), !c.taken.empty());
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

    // Refused whole: nothing changes.
    EXPECT_FALSE(Drop(List(), *Carrying({File("a.mp3"), File("pipe")})));
    EXPECT_FALSE(Drop(List(), *Carrying({QUrl("https://example.com/c.mp3")})));
    EXPECT_EQ(state.Playlist.Count(), 4);
    EXPECT_EQ(form->ListBox1->Items().Count(), 4);
    EXPECT_TRUE(prompts.errors.empty());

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
    EXPECT_FALSE(late.isAccepted());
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
    EXPECT_FALSE(Drop(form.get(), *Carrying({File("pipe")})));
    EXPECT_FALSE(form->Panel1->isVisible());
    EXPECT_EQ(state.Playlist.Count(), 1);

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
}

}  // namespace
}  // namespace kestrovane::test
