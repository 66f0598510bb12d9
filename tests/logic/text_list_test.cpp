// The text list behind the settings file and the playlists: its file form
// byte for byte, its errors, and saves that never leave a cut file.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "file_system_helpers.h"
#include "platform/exceptions.h"
#include "platform/paths.h"
#include "platform/text_list.h"

namespace kestrovane::test {
namespace {

using Lines = std::vector<std::string>;

// Copies the list into a plain vector, which the tests can compare in one go and print when it
// differs.
Lines LinesOf(const TStringList& list) {
    Lines lines;
    for (int i = 0; i < list.Count(); ++i) lines.push_back(list.Get(i));
    return lines;
}

TStringList ListOf(const Lines& lines) {
    TStringList list;
    for (const std::string& line : lines) list.Add(line);
    return list;
}

// Each test gets a temporary folder of its own, so a listing of it shows just what that test and
// its saves left there.
class TextListFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no test works with an
        // empty dir_.
        ASSERT_TRUE(temp_.isValid());
        dir_ = ToNativePath(QDir(temp_.path()).canonicalPath());
    }
    std::string PathOf(const std::string& name) const { return dir_ + "/" + name; }
    // Binary mode keeps CR and LF as given. The stream is a temporary that closes at the end of
    // the statement, so the bytes are in the file before the code under test opens it.
    void Write(const std::string& name, const std::string& bytes) const {
        std::ofstream(PathOf(name), std::ios::binary) << bytes;
    }
    std::string Read(const std::string& name) const {
        std::ifstream in(PathOf(name), std::ios::binary);
        std::ostringstream content;
        content << in.rdbuf();
        return content.str();
    }
    // Hidden entries are included because the temporaries of a save begin with a dot and would
    // otherwise go unnoticed. The names are sorted again by their bytes, so the order does not
    // depend on the locale.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const QString& name :
             QDir(FromNativePath(dir_))
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
            names.push_back(ToNativePath(name));
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // Removes the folder when the test object is destroyed, so it has to live as long as dir_ is
    // in use.
    QTemporaryDir temp_;
    std::string dir_;
};

struct ReadCase {
    const char* what;
    std::string bytes;
    Lines lines;
};

TEST_F(TextListFileTest, ReadsEveryKindOfLineEnd) {
    using namespace std::string_literals;
    // CR LF is one line end, and a CR or LF on its own is one too. In "A\r\r\nB" the first CR ends
    // "A", the CR LF ends an empty line, and "B" follows. An end at the very end adds no empty
    // line. The rows with a NUL carry the suffix s, because a plain literal would be cut at the
    // NUL before it reached the list.
    const ReadCase cases[] = {
        {"empty file", "", {}},
        {"CR LF", "A\r\nB\r\n", {"A", "B"}},
        {"LF only", "A\nB\n", {"A", "B"}},
        {"CR only", "A\rB\r", {"A", "B"}},
        {"mixed ends", "A\r\nB\nC\rD", {"A", "B", "C", "D"}},
        {"last line without an end", "A\r\nB", {"A", "B"}},
        {"LF CR ends two lines", "A\n\rB\r\n", {"A", "", "B"}},
        {"LF CR at the very end", "A\n\r", {"A", ""}},
        {"CR CR LF", "A\r\r\nB", {"A", "", "B"}},
        {"blank line", "A\r\n\r\nB\r\n", {"A", "", "B"}},
        {"one line end only", "\r\n", {""}},
        {"two LF", "\n\n", {"", ""}},
        {"lone CR at the end", "A\r", {"A"}},
        {"NUL ends the text", "A\r\nB\0C\r\nD\r\n"s, {"A", "B"}},
        {"NUL first", "\0A\r\n"s, {}},
        {"NUL after an end", "A\r\n\0"s, {"A"}},
        {"blanks kept", " A \r\n\t\r\n", {" A ", "\t"}},
        {"no comments", "#x\r\n;y\r\n", {"#x", ";y"}},
        {"8-bit bytes unchanged", "\xe9t\xe9\r\n\xff\xfe\x80\r\n", {"\xe9t\xe9", "\xff\xfe\x80"}},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.what);
        Write("list.plt", c.bytes);
        TStringList fromFile;
        // The old entry must be gone afterwards: loading replaces the content and does not add to
        // it.
        fromFile.Add("old content");
        fromFile.LoadFromFile(PathOf("list.plt"));
        EXPECT_EQ(LinesOf(fromFile), c.lines);
        TStringList fromText;
        // Text given directly has to split exactly as the same bytes read from a file.
        fromText.SetText(c.bytes);
        EXPECT_EQ(LinesOf(fromText), c.lines);
    }
}

TEST_F(TextListFileTest, WritesEveryLineWithCrLfByteForByte) {
    // The last line gets its CR LF as well. An empty list therefore gives no bytes and a single
    // empty entry gives two, which keeps them apart when read back. "A", "", "", "B" becomes 3 + 2
    // + 2 + 3 = 10 bytes.
    const struct {
        const char* what;
        Lines lines;
        std::string bytes;
    } cases[] = {
        {"empty list", {}, ""},
        {"two entries", {"A", "B"}, "A\r\nB\r\n"},
        {"one empty entry", {""}, "\r\n"},
        {"empty entries between", {"A", "", "", "B"}, "A\r\n\r\n\r\nB\r\n"},
        {"8-bit bytes", {"/m\xfcsic/\xe9t\xe9.mp3", "\x80\xff"}, "/m\xfcsic/\xe9t\xe9.mp3\r\n\x80\xff\r\n"},
        {"blanks", {" a ", "b\t"}, " a \r\nb\t\r\n"},
        {"backslashes and UTF-8", {"C:\\x\\y", "/caf\xc3\xa9"}, "C:\\x\\y\r\n/caf\xc3\xa9\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TStringList list = ListOf(c.lines);
        list.SaveToFile(PathOf("out.plt"));
        EXPECT_EQ(Read("out.plt"), c.bytes);
        EXPECT_EQ(list.Text(), c.bytes);
        TStringList back;
        back.LoadFromFile(PathOf("out.plt"));
        EXPECT_EQ(LinesOf(back), c.lines);
    }
}

TEST_F(TextListFileTest, LfFileIsWrittenBackWithCrLf) {
    // The last line has no end here. Saving gives it one and turns the other two LFs into CR LF,
    // so 14 bytes become 18.
    Write("in.ini", "none\ntrue\nnone");
    TStringList list;
    list.LoadFromFile(PathOf("in.ini"));
    list.SaveToFile(PathOf("in.ini"));
    EXPECT_EQ(Read("in.ini"), "none\r\ntrue\r\nnone\r\n");
}

TEST_F(TextListFileTest, FileThatCannotBeOpenedLeavesTheContent) {
    // A folder and a pipe exist but are not plain files. On POSIX systems a folder can be opened
    // for reading, and a pipe can block while it waits for a writer, so a bare open would not
    // report either of them.
    ASSERT_EQ(::mkdir(PathOf("folder.plt").c_str(), 0755), 0);
    ASSERT_EQ(::mkfifo(PathOf("pipe.plt").c_str(), 0644), 0);
    for (const std::string name : {"missing.plt", "folder.plt", "pipe.plt"}) {
        SCOPED_TRACE(name);
        TStringList list = ListOf({"kept", "too"});
        // Caught by hand because the message is compared too. ADD_FAILURE is reached only if
        // nothing was thrown.
        try {
            list.LoadFromFile(PathOf(name));
            ADD_FAILURE() << "no error";
        } catch (const EFOpenError& error) {
            EXPECT_EQ(std::string(error.what()), "Cannot open file " + PathOf(name));
        }
        EXPECT_EQ(LinesOf(list), (Lines{"kept", "too"}));
    }
}

TEST_F(TextListFileTest, FileThatCannotBeCreatedReportsItsPath) {
    const TStringList list = ListOf({"A"});
    // In the first path the parent folder is missing, and saving must not create it. The second is
    // the folder itself with a slash at its end, so there is no file name.
    for (const std::string& path : {PathOf("no such folder/x.plt"), PathOf("")}) {
        SCOPED_TRACE(path);
        try {
            list.SaveToFile(path);
            ADD_FAILURE() << "no error";
        } catch (const EFCreateError& error) {
            EXPECT_EQ(std::string(error.what()), "Cannot create file " + path);
        }
    }
}

TEST_F(TextListFileTest, ReadOnlyFolderKeepsTheOldFile) {
    // The file itself stays as it was and only its folder is locked. The save must still be
    // refused, since it needs to put a new file into that folder before it may touch the old one.
    Write("list.plt", "old\r\n");
    ReadOnlyFolder readOnly(dir_);
    if (!readOnly.Active()) GTEST_SKIP() << "this user cannot be kept out of a folder";
    try {
        ListOf({"new"}).SaveToFile(PathOf("list.plt"));
        ADD_FAILURE() << "no error";
    } catch (const EFCreateError& error) {
        EXPECT_EQ(std::string(error.what()), "Cannot create file " + PathOf("list.plt"));
    }
    EXPECT_EQ(Read("list.plt"), "old\r\n");
}

// A list big enough that writing it cannot succeed within the limit.
TStringList BigList() {
    // A line takes at least 55 bytes with its CR LF, so 20000 of them come to more than 1 MB. That
    // is far above both the 64 KB limit and the 256k disk used below.
    TStringList list;
    for (int i = 0; i < 20000; ++i)
        list.Add("/media/music/some rather long folder name/track " + std::to_string(i) + ".mp3");
    return list;
}

TEST_F(TextListFileTest, FailedWriteLeavesTheOldFileWholeAndNoTemporary) {
    const std::string old = "/music/a.mp3\r\n/music/b.mp3\r\n";
    Write("list.plt", old);
    const TStringList big = BigList();
    {
        // The block ends the limit before the second save. The error has to be EFCreateError even
        // though it is the writing that fails, not the creating.
        FileSizeLimit limit(64 * 1024);
        EXPECT_THROW(big.SaveToFile(PathOf("list.plt")), EFCreateError);
    }
    EXPECT_EQ(Read("list.plt"), old);
    // The half-written temporary must be gone as well, and the listing would show it because it
    // includes hidden names.
    EXPECT_EQ(Names(), (std::vector<std::string>{"list.plt"}));
    // The same save succeeds once there is room.
    big.SaveToFile(PathOf("list.plt"));
    EXPECT_EQ(Read("list.plt"), big.Text());
}

TEST_F(TextListFileTest, FullDiskLeavesTheOldFileWhole) {
    ASSERT_EQ(::mkdir(PathOf("disk").c_str(), 0755), 0);
    TinyDisk disk(PathOf("disk"), "256k");
    // Mounting needs special rights, so the test is skipped for users without them.
    if (!disk.Active()) GTEST_SKIP() << "no right to mount a small disk";
    const std::string old = "/music/a.mp3\r\n";
    Write("disk/list.plt", old);
    EXPECT_THROW(BigList().SaveToFile(PathOf("disk/list.plt")), EFCreateError);
    EXPECT_EQ(Read("disk/list.plt"), old);
    // Asks for hidden entries too, so a temporary left on the full disk would be seen.
    EXPECT_EQ(QDir(FromNativePath(PathOf("disk"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"list.plt"});
}

TEST_F(TextListFileTest, SaveKeepsLinksAndPermissions) {
    Write("real.plt", "old\r\n");
    ASSERT_EQ(::chmod(PathOf("real.plt").c_str(), 0640), 0);
    ASSERT_EQ(::symlink("real.plt", PathOf("link.plt").c_str()), 0);
    // Saved through the link. A plain rename onto this path would put a file in place of the link
    // and leave real.plt old, so the save has to work on the link's target.
    ListOf({"new"}).SaveToFile(PathOf("link.plt"));
    struct stat info {};
    // lstat looks at the link itself, while the stat further down follows a path to its file.
    ASSERT_EQ(::lstat(PathOf("link.plt").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(Read("real.plt"), "new\r\n");
    ASSERT_EQ(::stat(PathOf("real.plt").c_str(), &info), 0);
    // The mask drops the file type and keeps the permission bits. A newly made temporary would
    // have a mode of its own, so the old 0640 has to be carried over.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST_F(TextListFileTest, LongestNamesSave) {
    // 251 + 4 = 255. A temporary named like those in the next test adds 15 characters, which would
    // make 270 and be refused, so a save has to cope with names this long.
    const std::string name = std::string(251, 'n') + ".plt";  // the file system's limit of 255
    ListOf({"A"}).SaveToFile(PathOf(name));
    EXPECT_EQ(Read(name), "A\r\n");
}

TEST_F(TextListFileTest, StrayTemporariesOfAnInterruptedSaveAreRemoved) {
    Write(".Kestrovane.ini.kvsave-a1B2c3", "half");
    Write(".Rock.plt.kvsave-Zz9Yy8", "half");
    // The name fits the pattern, but the time is not set back below. It must stay, since its age
    // is what tells a save in progress from an abandoned one.
    Write(".Rock.plt.kvsave-fresh1", "a save going on now");
    // Old, but with no file name before ".kvsave-", so it does not fit the pattern and must stay.
    Write(".kvsave-abcdef", "not ours");
    Write("Rock.plt", "kept\r\n");
    Write(".hidden", "kept");
    const timeval old[2] = {{1000000000, 0}, {1000000000, 0}};
    // Both times are set back after the writing. Rock.plt and .hidden are made old too, which
    // shows that age alone removes nothing.
    for (const char* name :
         {".Kestrovane.ini.kvsave-a1B2c3", ".Rock.plt.kvsave-Zz9Yy8", ".kvsave-abcdef", "Rock.plt", ".hidden"}) {
        ASSERT_EQ(::utimes(PathOf(name).c_str(), old), 0);
    }
    RemoveStraySaveFiles(dir_);
    EXPECT_EQ(Names(), (std::vector<std::string>{".Rock.plt.kvsave-fresh1", ".hidden", ".kvsave-abcdef", "Rock.plt"}));
}

TEST(TextListTest, IndexOutsideTheListIsReportedAndChangesNothing) {
    TStringList list = ListOf({"A", "B"});
    // 2 equals the count and is the first index past the end, -1 lies before the start, and 5 is
    // well beyond.
    for (const long long index : {2LL, -1LL, 5LL}) {
        SCOPED_TRACE(index);
        const std::string message = "List index out of bounds (" + std::to_string(index) + ")";
        try {
            list.Delete(index);
            ADD_FAILURE() << "no error";
        } catch (const EStringListError& error) {
            EXPECT_EQ(std::string(error.what()), message);
        }
        EXPECT_THROW(list.Strings(index), EStringListError);
        EXPECT_THROW(list.Put(index, "X"), EStringListError);
        // Checked in each round, after all three calls have failed, so none of them may change a
        // line before it reports the index.
        EXPECT_EQ(LinesOf(list), (Lines{"A", "B"}));
    }
}

TEST(TextListTest, EditsKeepOrderDuplicatesAndText) {
    TStringList list;
    list.Add("/a.mp3");
    list.Add("/a.mp3");
    list.Add("");
    list.Add("/b.mp3");
    EXPECT_EQ(LinesOf(list), (Lines{"/a.mp3", "/a.mp3", "", "/b.mp3"}));
    // Removes by position, so the first of the two equal lines stays.
    list.Delete(1);
    EXPECT_EQ(LinesOf(list), (Lines{"/a.mp3", "", "/b.mp3"}));
    list.Put(1, "true");
    EXPECT_EQ(LinesOf(list), (Lines{"/a.mp3", "true", "/b.mp3"}));
    // A line set from the list's own text.
    list.Put(0, list.Strings(2));
    // The new text came out of the list's own storage, so Put must not disturb that text before it
    // has taken it over.
    EXPECT_EQ(LinesOf(list), (Lines{"/b.mp3", "true", "/b.mp3"}));
    // The copy must stand on its own: clearing the original afterwards leaves it with all three
    // lines.
    const TStringList copy = list;
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(LinesOf(copy), (Lines{"/b.mp3", "true", "/b.mp3"}));
}

TEST(TextListTest, ManyEditsKeepEveryLine) {
    // Lines replaced and removed many times over: the memory they leave
    // behind is reclaimed without losing a line.
    TStringList list;
    // The same edits are made on a plain vector, which serves as the model to compare with.
    Lines expected;
    for (int i = 0; i < 2000; ++i) {
        // The letter goes round the alphabet, so neighbouring lines differ and a line that is lost
        // or swapped shows up.
        list.Add(std::string(100, static_cast<char>('a' + i % 26)));
        expected.push_back(std::string(100, static_cast<char>('a' + i % 26)));
    }
    for (int round = 0; round < 50; ++round) {
        for (int i = 0; i < list.Count(); i += 7) {
            // More than 200 characters in place of the original 100, and round and index make each
            // text different from the others.
            const std::string text = std::to_string(round) + "/" + std::to_string(i) + std::string(200, 'x');
            list.Put(i, text);
            expected[static_cast<size_t>(i)] = text;
        }
        // Moves the later lines up by one, so the next round's steps of 7 meet other lines. After
        // 50 rounds 1950 lines are left.
        list.Delete(round);
        expected.erase(expected.begin() + round);
    }
    EXPECT_EQ(LinesOf(list), expected);
}

}  // namespace
}  // namespace kestrovane::test
