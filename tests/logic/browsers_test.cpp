// The drive selector, folder list and file list on real folders: which
// entries they show, the working directory they set, the paths they give.

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <fstream>

#include "platform/exceptions.h"
#include "platform/folders.h"
#include "platform/paths.h"
#include "platform/widgets/browsers.h"
#include "playlist_ui.h"
#include "support/form_fixture.h"

namespace kestrovane::test {
namespace {

// Runs the drive, folder and file browsers, and the functions beneath them, against real files,
// links and folders made below Dir(). The helpers here build the entries, and the tests then drive
// the widgets by mouse, keyboard or direct calls and compare rows, signals and paths with what is
// on disk. The browsers change the process's working directory, so that is state shared between a
// widget and its test, and several tests check it next to the widget's own Directory(). Within a
// test the steps build on one another: a row index, signal count or remembered folder often comes
// from the step before.
class BrowsersTest : public FormTest {
protected:
    // A failed ASSERT returns from this helper alone, which is why it returns void; the calling
    // test still goes on.
    void MakeFolder(const std::string& name) const { ASSERT_EQ(::mkdir(PathOf(name).c_str(), 0755), 0); }
    // The target is stored as written and resolved from the link's own folder, so "b.wav" means
    // the file beside the link. symlink() does not check that the target exists, which is what
    // lets a dangling link be made.
    void Link(const std::string& target, const std::string& name) const {
        ASSERT_EQ(::symlink(target.c_str(), PathOf(name).c_str()), 0);
    }
    // Files of every kind the browsers meet.
    void MakeMixedFolder() const {
        WriteFile("b.wav", "x");
        WriteFile("A.mp3", "x");
        WriteFile("c d.avi", "x");
        WriteFile(".hidden.wav", "x");
        MakeFolder("sub");
        MakeFolder(".hiddensub");
        // Opening a FIFO for reading normally waits for a writer, so an entry like this has to be
        // told apart by its type.
        ASSERT_EQ(::mkfifo(PathOf("pipe").c_str(), 0644), 0);
        // Links count as what they lead to: this one passes as a plain file, while the next two,
        // to a folder and to nothing, do not.
        Link("b.wav", "link-to-file");
        Link("sub", "link-to-folder");
        Link("nowhere", "dangling");
    }
};

TEST_F(BrowsersTest, ListBoxClicksOnEveryRowClickAndEnterOrSpaceButNeverOnAMove) {
    TListBox list;
    list.resize(200, 200);
    list.SetItemHeight(16);
    TStringList rows;
    for (const char* row : {"zero", "one", "two", "three", "tree"}) rows.Add(row);
    list.SetItems(rows);
    list.show();
    QSignalSpy clicks(&list, &TListBox::Click);
    // visualRect() gives viewport coordinates, so the mouse events below go to list.viewport() and
    // not to the list itself.
    const auto centre = [&](int row) { return list.visualRect(list.model()->index(row, 0)).center(); };

    ClickRow(list, 2);
    ClickRow(list, 2);  // the selected row again
    EXPECT_EQ(clicks.count(), 2);
    EXPECT_EQ(list.ItemIndex(), 2);

    ClickRow(list, 0, Qt::RightButton);
    EXPECT_EQ(clicks.count(), 2);
    EXPECT_EQ(list.ItemIndex(), 2) << "a right click does not select";

    // This is also the starting row for the key cases: the first Down goes from 1 to 2.
    list.SetItemIndex(1);
    EXPECT_EQ(clicks.count(), 2) << "the program's selection is no click";

    // The keyboard moves the highlight without a click; Enter and Space click
    // on the highlighted row.
    const struct {
        // The cases form a chain, each starting on the row the last one left: 1, down to 2, down
        // twice to 4, stuck at 4, up to 3, then 0, 4, 0, 4. Typing "o" finds "one" at row 1, where
        // the three click keys stay, and two more Downs end on 3. Adding or moving a case changes
        // what the later ones must expect.
        const char* what;
        std::vector<int> keys;  // Qt key codes, or a letter typed ahead
        // An absolute row after the keys, whereas clicksAdded is counted from the start of its own
        // case.
        int highlighted;
        int clicksAdded;
    } cases[] = {
        {"down", {Qt::Key_Down}, 2, 0},
        {"down twice", {Qt::Key_Down, Qt::Key_Down}, 4, 0},
        {"down at the end", {Qt::Key_Down}, 4, 0},
        {"up", {Qt::Key_Up}, 3, 0},
        {"home", {Qt::Key_Home}, 0, 0},
        {"end", {Qt::Key_End}, 4, 0},
        {"page up", {Qt::Key_PageUp}, 0, 0},
        {"page down", {Qt::Key_PageDown}, 4, 0},
        {"type-ahead", {'o'}, 1, 0},
        {"return", {Qt::Key_Return}, 1, 1},
        {"keypad enter", {Qt::Key_Enter}, 1, 1},
        {"space", {Qt::Key_Space}, 1, 1},
        {"move then return", {Qt::Key_Down, Qt::Key_Down, Qt::Key_Return}, 3, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int before = clicks.count();
        for (const int key : c.keys) {
            // Qt's codes for letter keys are those of the capitals, so the range a to z cannot be
            // mistaken for a Qt key here. Letters are sent as text because type-ahead matches on
            // text.
            if (key >= 'a' && key <= 'z') {
                QTest::keyClicks(&list, QString(QChar(key)));
            } else {
                QTest::keyClick(&list, static_cast<Qt::Key>(key));
            }
        }
        EXPECT_EQ(list.ItemIndex(), c.highlighted);
        EXPECT_EQ(clicks.count() - before, c.clicksAdded);
    }

    // With nothing selected, Enter clicks the row the keyboard stands on; in
    // an empty list it does nothing.
    list.selectionModel()->clearSelection();
    // clearSelection() leaves the current index alone, so the keyboard still stands on row 3 from
    // the last case, and Enter selects and clicks that row.
    const int before = clicks.count();
    QTest::keyClick(&list, Qt::Key_Return);
    EXPECT_EQ(list.ItemIndex(), 3);
    EXPECT_EQ(clicks.count(), before + 1);
    TListBox empty;
    QSignalSpy none(&empty, &TListBox::Click);
    empty.show();
    QTest::keyClick(&empty, Qt::Key_Down);
    QTest::keyClick(&empty, Qt::Key_Return);
    EXPECT_EQ(none.count(), 0);

    // A drag from row 0 to row 2 selects row 2 and clicks once, on release.
    const int dragBefore = clicks.count();
    QTest::mousePress(list.viewport(), Qt::LeftButton, {}, centre(0));
    QTest::mouseMove(list.viewport(), centre(1));
    QTest::mouseMove(list.viewport(), centre(2));
    // Counted before the release, to show that neither the press nor passing over rows is a click.
    EXPECT_EQ(clicks.count(), dragBefore);
    QTest::mouseRelease(list.viewport(), Qt::LeftButton, {}, centre(2));
    EXPECT_EQ(list.ItemIndex(), 2);
    EXPECT_EQ(clicks.count(), dragBefore + 1);

    // A press below the last row is no click.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, QPoint(10, 190));
    // The five rows take 5 x 16 = 80 of the 200 pixels, so y = 190 lies well under them.
    EXPECT_EQ(clicks.count(), dragBefore + 1);
}

// Rows shown in place follow every change made through the editor, and only
// the boxes that show that list are told.
TEST_F(BrowsersTest, ShownRowsFollowEveryEditWithoutACopy) {
    TStringList list;
    for (const char* row : {"a", "b", "c"}) list.Add(row);
    TListBox live, other;
    live.ShowItemsOf(list);
    TStringList otherRows;
    otherRows.Add("x");
    other.SetItems(otherRows);
    // Run after each edit, failed ones included: the list, the live box and its model must agree,
    // and the other box must still hold its single row.
    const auto check = [&](const std::vector<std::string>& expected) {
        EXPECT_EQ(Lines(list), expected);
        EXPECT_EQ(Rows(live), expected);
        EXPECT_EQ(live.model()->rowCount(), static_cast<int>(expected.size()));
        // Comparing addresses rather than contents is what tells a shared list from an equal copy.
        EXPECT_EQ(&live.Items(), &list) << "shown in place";
        EXPECT_EQ(Rows(other), std::vector<std::string>{"x"});
    };
    // Each call makes a new editor that lasts for one statement. It is handed both boxes, though
    // one shows rows of its own, so the editor itself has to find out which box shows this list.
    const auto edit = [&] { return ShownListEditor(list, {&live, &other}); };

    live.SetItemIndex(2);
    // Row 2 is "c"; with "a" gone the same entry is row 1.
    edit().Delete(0);
    check({"b", "c"});
    EXPECT_EQ(live.ItemIndex(), 1) << "the highlight stays on its entry";
    edit().Add("d");
    check({"b", "c", "d"});
    // With three entries the valid indexes are 0 to 2, so 3 is the first one out of range.
    EXPECT_THROW(edit().Delete(3), EStringListError);
    check({"b", "c", "d"});
    TStringList replacement;
    replacement.Add("r");
    edit().Assign(std::move(replacement));
    check({"r"});
    // The file has CR LF line ends; the entries must come out without either character.
    WriteFile("list.plt", "one\r\ntwo\r\n");
    edit().LoadFromFile(PathOf("list.plt"));
    check({"one", "two"});
    // A load that fails must leave the old entries in place, not an emptied list.
    EXPECT_THROW(edit().LoadFromFile(PathOf("missing.plt")), EFOpenError);
    check({"one", "two"});
    edit().Clear();
    check({});

    // Rows set otherwise are the box's own: later edits leave them alone.
    live.Clear();
    edit().Add("z");
    EXPECT_EQ(live.Count(), 0);
}

// The number of optional fields before the lone "-" varies in mountinfo: none for cgroup, one for
// /proc, two for the first /home. The file system type therefore has to be found from the "-", not
// by a fixed column.
TEST_F(BrowsersTest, VolumesComeFromMountInfoWithoutPseudoFileSystems) {
    const std::string mountInfo =
        "22 1 0:21 / /proc rw,nosuid shared:12 - proc proc rw\n"
        "23 1 0:22 / /sys rw shared:2 - sysfs sysfs rw\n"
        "24 1 0:5 / /dev rw shared:8 - devtmpfs udev rw\n"
        "30 23 0:26 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"
        "31 24 0:27 / /dev/shm rw - tmpfs tmpfs rw\n"
        "32 1 0:28 / /run rw - tmpfs tmpfs rw\n"
        "26 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "40 1 8:17 / /media/user/My\\040Stick rw shared:20 - vfat /dev/sdb1 rw\n"
        "41 1 0:40 / /tmp rw shared:21 - tmpfs tmpfs rw\n"
        "42 1 8:2 / /home rw shared:22 master:3 - ext4 /dev/sda2 rw\n"
        "43 1 8:2 / /home rw shared:23 - ext4 /dev/sda2 rw\n"
        "44 32 8:33 / /run/media/user/Disk rw - ext4 /dev/sdc1 rw\n"
        "45 1 0:41 / /proc/sys/fs/binfmt_misc rw - binfmt_misc binfmt_misc rw\n"
        "broken line\n";
    // The type alone does not decide: /tmp stays although it is a tmpfs like /run and /dev/shm,
    // and the disk below /run stays although /run is dropped. /home is mounted twice but listed
    // once, \040 (octal for 32) becomes a space, the malformed line is skipped, and the result is
    // sorted.
    const std::vector<std::string> expected = {"/", "/home", "/media/user/My Stick", "/run/media/user/Disk", "/tmp"};
    EXPECT_EQ(VolumesFromMountInfo(mountInfo), expected);
    // The root is listed even when the text does not show it.
    EXPECT_EQ(VolumesFromMountInfo(""), std::vector<std::string>{"/"});

    // Mounts differ between machines, so only properties that hold anywhere are checked on the
    // real ones.
    const std::vector<std::string> real = MountedVolumes();
    ASSERT_FALSE(real.empty());
    EXPECT_EQ(real.front(), "/");
    for (const std::string& volume : real) {
        EXPECT_FALSE(volume.starts_with("/proc") || volume.starts_with("/sys") || volume.starts_with("/dev")) << volume;
    }
}

TEST_F(BrowsersTest, VolumeOfAPathIsItsLongestMountPoint) {
    // "/media/u" is a textual prefix of "/media/usb", so a match must end at a separator or at the
    // end of the path. "/media/usbx" thus belongs to neither and falls back to "/".
    const std::vector<std::string> volumes = {"/", "/media/usb", "/media/u", "/home"};
    const struct {
        const char* path;
        const char* volume;
    } cases[] = {{"/", "/"},
                 {"/etc", "/"},
                 {"/media/usb", "/media/usb"},
                 {"/media/usb/a/b", "/media/usb"},
                 {"/media/usbx", "/"},
                 {"/media/u/x", "/media/u"},
                 {"/homework", "/"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(VolumeOf(c.path, volumes), c.volume);
    }
}

TEST_F(BrowsersTest, PlainFilesAreRegularVisibleFilesAndLinksToThem) {
    MakeMixedFolder();
    std::vector<std::string> taken;
    // Each name is copied into a string at once, so the result does not depend on how long the
    // view stays valid. Directory order is unspecified, hence the sort before comparing.
    ForEachPlainFile(Dir(), [&](std::string_view name) { taken.emplace_back(name); });
    std::sort(taken.begin(), taken.end());
    const std::vector<std::string> expected = {"A.mp3", "b.wav", "c d.avi", "link-to-file"};
    EXPECT_EQ(taken, expected);

    // A missing folder must throw; visiting nothing would look the same as an empty folder.
    EXPECT_THROW(ForEachPlainFile(PathOf("missing"), [](std::string_view) {}), Exception);
}

TEST_F(BrowsersTest, FileListShowsPlainFilesSortedAndGivesFullPaths) {
    MakeMixedFolder();
    // A file one level down, which must not appear until "sub" itself is shown.
    WriteFile("sub/inner.wav", "x");
    // Starting elsewhere makes the working directory check below meaningful: it can pass only if
    // SetDirectory() moved there.
    ASSERT_EQ(::chdir("/"), 0);

    TFileListBox list;
    list.resize(300, 200);
    list.SetDirectory(Dir());
    EXPECT_EQ(CurrentDirectory(), Dir()) << "reading the folder makes it the working directory";
    const std::vector<std::string> expected = {"A.mp3", "b.wav", "c d.avi", "link-to-file"};
    EXPECT_EQ(Rows(list), expected);
    EXPECT_EQ(list.FileName(), "") << "nothing selected";

    list.show();
    ClickRow(list, 2);
    EXPECT_EQ(list.FileName(), PathOf("c d.avi"));

    // Another folder replaces the rows; the selection goes with them.
    list.SetDirectory(PathOf("sub"));
    EXPECT_EQ(Rows(list), std::vector<std::string>{"inner.wav"});
    EXPECT_EQ(list.FileName(), "");
    EXPECT_EQ(CurrentDirectory(), PathOf("sub"));

    // A folder that cannot be entered changes nothing.
    EXPECT_THROW(list.SetDirectory(PathOf("missing")), Exception);
    // The widget's folder and the process's working directory must still agree after the failure,
    // or relative paths would point somewhere other than the rows shown.
    EXPECT_EQ(list.Directory(), PathOf("sub"));
    EXPECT_EQ(CurrentDirectory(), PathOf("sub"));
}

TEST_F(BrowsersTest, FileListAtTheRootDoesNotDoubleTheSeparator) {
    TFileListBox list;
    list.resize(300, 200);
    list.SetDirectory("/");
    // The root is the machine's own and may hold no plain file, so there may be no row to click.
    if (list.Count() == 0) GTEST_SKIP() << "no plain file in /";
    list.show();
    ClickRow(list, 0);
    EXPECT_EQ(list.FileName(), "/" + list.Item(0));
}

TEST_F(BrowsersTest, FolderListShowsAncestorsAndSubfoldersAndOpensOnDoubleClickOrEnter) {
    MakeFolder("Zeta");
    MakeFolder("alpha");
    MakeFolder(".secret");
    MakeFolder("alpha/deeper");
    WriteFile("file.wav", "x");
    Link("alpha", "link-to-alpha");

    TDirectoryListBox list;
    list.resize(300, 400);
    list.show();
    // Connected before the first SetDirectory(), so that call is counted as change 1; the double
    // click makes 2 and Enter makes 3.
    QSignalSpy changes(&list, &TDirectoryListBox::Change);
    list.SetDirectory(Dir());
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(list.Directory(), Dir());

    // "/", each folder above, the folder itself (selected), then its
    // visible subfolders by name.
    std::vector<std::string> ancestors = {"/"};
    // The search starts at 1 to pass over the leading slash, as "/" is already in. For "/tmp/k"
    // the loop adds "/tmp", and the full path is added after it, giving three rows.
    for (size_t slash = Dir().find('/', 1); slash != std::string::npos; slash = Dir().find('/', slash + 1)) {
        ancestors.push_back(Dir().substr(0, slash));
    }
    ancestors.push_back(Dir());
    std::vector<std::string> expected = ancestors;
    // "home" is not made by this test; it is already in the fixture's folder. The order ignores
    // case, since by byte value "Zeta" would come first. The link counts as a folder because its
    // target is one.
    for (const char* name : {"alpha", "home", "link-to-alpha", "Zeta"}) expected.push_back(PathOf(name));
    EXPECT_EQ(list.RowPaths(), expected);
    EXPECT_EQ(list.ItemIndex(), static_cast<int>(ancestors.size()) - 1);
    // The first row after the folder's own: with three ancestor rows, 0 to 2, the first subfolder
    // is row 3.
    const int alphaRow = static_cast<int>(ancestors.size());

    // A single click only selects.
    ClickRow(list, alphaRow);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(CurrentDirectory(), Dir());

    DoubleClickRow(list, alphaRow);
    EXPECT_EQ(changes.count(), 2);
    EXPECT_EQ(list.Directory(), PathOf("alpha"));
    EXPECT_EQ(CurrentDirectory(), PathOf("alpha"));
    // "deeper" is the single subfolder of "alpha", so it must be the last row.
    EXPECT_EQ(list.RowPaths().back(), PathOf("alpha/deeper"));

    // Enter opens the selected row: one up to the parent.
    ClickRow(list, static_cast<int>(ancestors.size()) - 1);
    // The ancestor rows are the same inside "alpha", with "alpha" added after them, so the row
    // just clicked is still Dir().
    QTest::keyClick(&list, Qt::Key_Return);
    EXPECT_EQ(changes.count(), 3);
    EXPECT_EQ(list.Directory(), Dir());
    EXPECT_EQ(CurrentDirectory(), Dir());
}

TEST_F(BrowsersTest, FolderThatVanishedIsReportedAndTheListReadAgain) {
    MakeFolder("gone");
    MakeFolder("kept");
    TDirectoryListBox list;
    list.resize(300, 400);
    list.show();
    list.SetDirectory(Dir());
    // Connected after SetDirectory(), so the change made by opening the folder is not counted and
    // 0 is expected below.
    QSignalSpy changes(&list, &TDirectoryListBox::Change);
    QSignalSpy failures(&list, &TDirectoryListBox::Failed);
    // Gives the number of rows when the path is not listed, which the last two checks use as
    // "absent". The paths are fetched anew on each call because the list is read again in between.
    const auto rowOf = [&](const std::string& path) {
        const auto& paths = list.RowPaths();
        return static_cast<int>(std::find(paths.begin(), paths.end(), path) - paths.begin());
    };
    // Looked up before the folder is removed, while its row is still shown.
    const int goneRow = rowOf(PathOf("gone"));
    ASSERT_EQ(::rmdir(PathOf("gone").c_str()), 0);

    DoubleClickRow(list, goneRow);
    EXPECT_EQ(changes.count(), 0);
    // An ASSERT, because the next line takes the first recorded signal and needs one to exist.
    ASSERT_EQ(failures.count(), 1);
    EXPECT_TRUE(failures.front().front().toString().contains("gone"));
    EXPECT_EQ(list.Directory(), Dir());
    EXPECT_EQ(CurrentDirectory(), Dir());
    EXPECT_EQ(rowOf(PathOf("gone")), static_cast<int>(list.RowPaths().size())) << "the vanished row is gone";
    EXPECT_LT(rowOf(PathOf("kept")), static_cast<int>(list.RowPaths().size()));
}

TEST_F(BrowsersTest, SettingTheDriveReturnsToTheFolderLastShownOnIt) {
    MakeFolder("a");
    MakeFolder("b");
    MakeFolder("stick");
    MakeFolder("stick/music");
    // "stick" stands for a second volume.
    const std::string stick = PathOf("stick");
    TDirectoryListBox list;
    // Replaces the machine's real mounts with two known volumes. The path is captured by value, so
    // the source does not depend on the local variable.
    list.SetVolumeSource([stick] { return std::vector<std::string>{"/", stick}; });

    list.SetDirectory(PathOf("a"));
    // Both "a" and "b" lie on "/", so the later one is what that volume must remember.
    list.SetDirectory(PathOf("b"));
    list.SetDrive(stick);
    EXPECT_EQ(list.Directory(), stick) << "a volume never shown opens at its root";
    list.SetDirectory(PathOf("stick/music"));

    list.SetDrive("/");
    EXPECT_EQ(list.Directory(), PathOf("b"));
    EXPECT_EQ(CurrentDirectory(), PathOf("b"));
    list.SetDrive(stick);
    EXPECT_EQ(list.Directory(), PathOf("stick/music"));

    // When the folder last shown is gone: the volume's root.
    list.SetDrive("/");
    // Removed while the list shows "b" on the other volume, so the next SetDrive() meets a
    // remembered folder that no longer exists.
    ASSERT_EQ(::rmdir(PathOf("stick/music").c_str()), 0);
    list.SetDrive(stick);
    EXPECT_EQ(list.Directory(), stick);
}

TEST_F(BrowsersTest, DriveSelectorStartsAtTheRootAndSelectsTheVolumeOfAPath) {
    TDriveComboBox drives;
    ASSERT_GE(drives.count(), 1);
    EXPECT_EQ(drives.itemText(0), "/");
    EXPECT_EQ(drives.Drive(), "/");

    QSignalSpy changes(&drives, &TDriveComboBox::Change);
    drives.SelectVolumeOf(Dir());
    // The expected volume is worked out from the real mounts, since the test folder may lie on a
    // different one on each machine.
    EXPECT_EQ(drives.Drive(), VolumeOf(Dir(), MountedVolumes()));
    EXPECT_EQ(changes.count(), 0) << "only the user's pick is a change";

    // Picking the volume already shown is no change; another one is.
    emit drives.activated(drives.currentIndex());
    EXPECT_EQ(changes.count(), 0);
    // Needs a second volume, so on a machine with just the root this part is passed over.
    if (drives.count() > 1) {
        const int other = drives.currentIndex() == 0 ? 1 : 0;
        // QComboBox emits activated for a user's choice and not for setCurrentIndex(), so the test
        // emits it by hand to stand for the pick.
        drives.setCurrentIndex(other);
        emit drives.activated(other);
        EXPECT_EQ(changes.count(), 1);
    }
}

}  // namespace
}  // namespace kestrovane::test
