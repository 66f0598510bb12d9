// The command line: the options that answer and end, an unknown option, and
// the files and folders given to play (from the command line or a later
// start), which become the playlist being played without being saved. Also
// where a start keeps its files.

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QLineEdit>
#include <optional>
#include <sstream>

#include "app/command_line.h"
#include "platform/opened_files.h"
#include "platform/paths.h"
#include "playback/play_sequence.h"
#include "playlist/panels.h"
#include "settings/start_up_folder.h"
#include "support/form_fixture.h"

namespace kestrovane::test {
namespace {

using Action = CommandLine::Action;

// Each row goes through ParseCommandLine and then AnswerCommandLine, so the parsed action and the
// printed answer are checked together. An unknown option wins over help even when help comes
// first, while between help and version the earlier one wins. File names are kept only when the
// action is Run: "a.mp3 --help b.mp3" gives an empty list.
TEST(CommandLineTest, OptionsAnswerAndFilesAreKeptInOrder) {
    // Built from ProgramVersion() so that a change of version number does not break the rows that
    // expect it.
    const std::string version = std::string("kestrovane ") + ProgramVersion() + "\n";
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        Action action;
        std::optional<int> exitCode;  // none: the program runs
        std::string out;              // what standard output begins with
        std::string err;              // what standard error begins with
        std::vector<std::string> files;
    } cases[] = {
        {"no argument", {}, Action::Run, std::nullopt, "", "", {}},
        {"--help", {"--help"}, Action::Help, 0, "Usage: kestrovane [OPTION]... [FILE|FOLDER]...\n", "", {}},
        {"-h", {"-h"}, Action::Help, 0, "Usage: kestrovane", "", {}},
        {"--version", {"--version"}, Action::Version, 0, version, "", {}},
        {"-V", {"-V"}, Action::Version, 0, version, "", {}},
        {"help wins over the files", {"a.mp3", "--help", "b.mp3"}, Action::Help, 0, "Usage:", "", {}},
        {"the first of help and version wins", {"--version", "--help"}, Action::Version, 0, version, "", {}},
        {"unknown option", {"--bogus"}, Action::Unknown, 2, "", "kestrovane: unknown option '--bogus'\n", {}},
        {"unknown short option after a file",
         {"a.mp3", "-q"},
         Action::Unknown,
         2,
         "",
         "kestrovane: unknown option '-q'\n",
         {}},
        {"unknown option wins over help",
         {"--help", "--fullscreen"},
         Action::Unknown,
         2,
         "",
         "kestrovane: unknown option '--fullscreen'",
         {}},
        {"Qt's own options are not taken",
         {"-platform", "offscreen"},
         Action::Unknown,
         2,
         "",
         "kestrovane: unknown option '-platform'",
         {}},
        {"files in order, spaces kept",
         {"b c.mp3", "a.wav", "/x/y z/"},
         Action::Run,
         std::nullopt,
         "",
         "",
         {"b c.mp3", "a.wav", "/x/y z/"}},
        {"a missing file is still given (refused when looked at)",
         {"gone.mp3"},
         Action::Run,
         std::nullopt,
         "",
         "",
         {"gone.mp3"}},
        {"a URL is given through (refused when looked at)",
         {"https://example.com/a.mp3"},
         Action::Run,
         std::nullopt,
         "",
         "",
         {"https://example.com/a.mp3"}},
        {"-- ends the options", {"--", "-x.mp3", "--help"}, Action::Run, std::nullopt, "", "", {"-x.mp3", "--help"}},
        {"a lone dash is a name", {"-"}, Action::Run, std::nullopt, "", "", {"-"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CommandLine line = ParseCommandLine(c.arguments);
        EXPECT_EQ(line.action, c.action);
        EXPECT_EQ(line.files, c.files);
        std::ostringstream out;
        std::ostringstream err;
        // The result is an optional: no value for Run, where the caller goes on to start the
        // program, 0 for help and version, and 2 for an unknown option.
        EXPECT_EQ(AnswerCommandLine(line, out, err), c.exitCode);
        // Only the beginning is compared, so the rest of the usage text can change without
        // touching the table.
        EXPECT_TRUE(out.str().starts_with(c.out)) << out.str();
        EXPECT_TRUE(err.str().starts_with(c.err)) << err.str();
        // Every string starts with an empty one, so the prefix check above proves nothing for a
        // row that expects no output. These two checks demand that the unused stream really is
        // empty.
        if (c.out.empty()) {
            EXPECT_EQ(out.str(), "");
        }
        if (c.err.empty()) {
            EXPECT_EQ(err.str(), "");
        }
    }
}

// AbsoluteArgument only puts the folder and a slash in front; it does not tidy the path. That is
// why ".." stays in "/home/u/../x.mp3" and the root folder gives "//x.mp3". A web address comes
// back unchanged, so it can still be recognised and refused under the name the user typed.
TEST(CommandLineTest, NamesAreMadeAbsoluteAndWebAddressesAreKnown) {
    EXPECT_EQ(AbsoluteArgument("/home/u", "a b.mp3"), "/home/u/a b.mp3");
    EXPECT_EQ(AbsoluteArgument("/home/u", "../x.mp3"), "/home/u/../x.mp3");
    EXPECT_EQ(AbsoluteArgument("/home/u", "/m/x.mp3"), "/m/x.mp3");
    EXPECT_EQ(AbsoluteArgument("/", "x.mp3"), "//x.mp3");
    EXPECT_EQ(AbsoluteArgument("/home/u", "http://h/x.mp3"), "http://h/x.mp3");

    // A scheme followed by "://" counts as a web address, and so does "file:" without slashes.
    // Other names with a colon stay ordinary file names: "a:b.mp3" has no slashes after it and
    // "C:/music/a.mp3" has only one.
    const struct {
        const char* name;
        bool web;
    } names[] = {
        {"http://example.com/a.mp3", true},
        {"https://example.com/a.mp3", true},
        {"file:///home/u/a.mp3", true},
        {"file:a.mp3", true},
        {"sftp://host/a.mp3", true},
        {"rtsp+tcp://h/s", true},
        {"/home/u/a.mp3", false},
        {"a:b.mp3", false},  // a file name with a colon
        {"C:/music/a.mp3", false},
        {"1http://x", false},  // a scheme starts with a letter
        {"://x", false},
        {"", false},
    };
    for (const auto& n : names) EXPECT_EQ(IsWebAddress(n.name), n.web) << n.name;
}

// Everything the choice depends on is passed in as a StartUpPlace, so the rows need neither real
// folders nor environment variables. An absolute folder named outright is taken, then a working
// folder that holds the settings, then XDG_DATA_HOME, then the default below the home folder. The
// root folder is never the result, whichever of these names it.
TEST(CommandLineTest, TheStartUpFolderIsThePlayersOwnUnlessTheWorkingFolderHoldsTheSettings) {
    // The fallback for a home of /home/u when XDG_DATA_HOME is empty or relative.
    const std::string own = "/home/u/.local/share/kestrovane";
    const struct {
        const char* name;
        StartUpPlace place;  // working, home, XDG_DATA_HOME, the folder named outright, settings there
        std::optional<std::string> folder;
    } cases[] = {
        // One start from a shell in another folder does not move the player's home.
        {"a shell in a music folder", {"/home/u/Music", "/home/u", "", "", false}, own},
        {"a shell in a folder with the settings", {"/home/u/Music", "/home/u", "", "", true}, "/home/u/Music"},
        {"the home folder", {"/home/u", "/home/u", "", "", false}, own},
        {"the home folder written with a slash", {"/home/u/", "/home/u", "", "", false}, own},
        {"a home folder the user chose keeps its settings", {"/home/u", "/home/u", "", "", true}, "/home/u"},
        {"the root folder", {"/", "/home/u", "", "", false}, own},
        {"settings in the root folder are not used", {"/", "/home/u", "", "", true}, own},
        {"XDG_DATA_HOME", {"/", "/home/u", "/data/u/", "", false}, "/data/u/kestrovane"},
        {"XDG_DATA_HOME without a home folder", {"/tmp", "", "/data/u", "", false}, "/data/u/kestrovane"},
        {"a relative XDG_DATA_HOME is ignored", {"/home/u", "/home/u", "rel", "", false}, own},
        {"a read-only folder with the settings", {"/media/cd", "/home/u", "", "", true}, "/media/cd"},
        {"the working folder unknown", {"", "/home/u", "", "", false}, own},
        // scripts/start: the folder it is started in.
        {"the folder named outright", {"/src/k", "/home/u", "", "/src/k", false}, "/src/k"},
        {"a relative folder named is ignored", {"/src/k", "/home/u", "", "k", false}, own},
        // Nowhere to keep the files: none, never "/".
        {"no home folder", {"/tmp", "", "", "", false}, std::nullopt},
        {"a home folder of /", {"/", "/", "", "", false}, std::nullopt},
        {"a home folder of / with its settings there", {"/", "/", "", "", true}, std::nullopt},
        {"an XDG_DATA_HOME of /", {"/", "/", "/", "", false}, std::nullopt},
        {"the root folder named outright", {"/", "/", "", "/", false}, std::nullopt},
    };
    // Both sides are optionals, so a row without a folder passes only if StartUpFolder returns no
    // value; an empty string would fail.
    for (const auto& c : cases) EXPECT_EQ(StartUpFolder(c.place), c.folder) << c.name;
}

// Runs a form that has started from settings and a saved playlist on disk, with the splash still
// in progress. Tests hand names over with Open and call EndSplash when playback should be able to
// begin.
class OpenedFilesTest : public FormTest {
protected:
    void SetUp() override {
        FormTest::SetUp();
        // The settings, the saved playlist and the files must exist before FormCreate runs below,
        // because that is when they are read.
        WriteFile("Kestrovane.ini", kSettings);
        WriteFile("saved.plt", kSaved);
        for (const char* name : {"a.wav", "b.wav", "c d.wav", "old.wav"}) WriteFile(name, "x");
        // Makes both levels at once. The inner folder is there to show that opening "folder"
        // neither lists "sub" as an entry nor fails on it.
        QDir().mkpath(FromNativePath(PathOf("folder/sub")));
        WriteFile("folder/one.ogg", "1");
        // A hidden file beside a visible one: opening the folder is expected to give one.ogg
        // alone.
        WriteFile("folder/.hidden.ogg", "h");
        ::mkfifo(PathOf("pipe").c_str(), 0600);
        MakeForm();
        form->Guarded(&TKestrovane::FormCreate);
        // The single entry is the line of saved.plt, which proves that the start really loaded it.
        // A fatal failure here in SetUp keeps the test body from running on a wrong starting
        // state.
        ASSERT_EQ(state.Playlist.Count(), 1);
    }
    // The splash ends at the next tick.
    void EndSplash() {
        // Puts the splash at its last step by hand, so that one call of the timer handler finishes
        // it and no test has to wait for the animation.
        state.SplashStage = 3;
        state.SplashColour = 0xFC;
        form->Timer1Timer();
        ProcessEvents();
        // A fatal assertion in a helper returns from the helper only. The calling test is marked
        // as failed but still carries on with its next line.
        ASSERT_TRUE(state.MenuEnabled);
    }
    // Returns a copy, so a list taken before Open can be compared with the one afterwards even
    // though state.Playlist has changed in between.
    std::vector<std::string> Playlist() const {
        std::vector<std::string> rows;
        for (int i = 0; i < state.Playlist.Count(); ++i) rows.push_back(state.Playlist.Get(i));
        return rows;
    }
    // Events are processed before returning, so work that OpenFiles leaves in the event queue gets
    // its turn before the caller checks anything.
    void Open(const std::vector<std::string>& names) {
        form->OpenFiles(names);
        ProcessEvents();
    }

    // The first line names the playlist to load. Both constants are initialised with the fixture
    // object and so are ready when SetUp writes them; tests later compare the files with them byte
    // for byte to show that nothing was saved.
    const std::string kSettings = "saved.plt\r\nfalse\r\nnone\r\nfalse\r\nnone\r\nnone\r\n";
    const std::string kSaved = "old.wav\r\n";
};

// The rows share one form and run in order, so each starts from the playlist the previous one
// left. After the folder rows that is folder/one.ogg, and the missing file must leave exactly that
// entry in place.
TEST_F(OpenedFilesTest, EachNameGivesItsFilesOrANoticeNamingIt) {
    const std::string missing = PathOf("gone.mp3");
    const struct {
        const char* name;
        std::vector<std::string> given;
        std::vector<std::string> playlist;  // empty: the playlist stays as it was
        std::vector<std::string> notices;
    } cases[] = {
        {"files in the order given",
         {PathOf("b.wav"), PathOf("c d.wav"), PathOf("a.wav")},
         {PathOf("b.wav"), PathOf("c d.wav"), PathOf("a.wav")},
         {}},
        {"a folder gives its plain visible files", {PathOf("folder")}, {PathOf("folder/one.ogg")}, {}},
        {"a folder named with a slash", {PathOf("folder") + "/"}, {PathOf("folder/one.ogg")}, {}},
        {"a missing file", {missing}, {}, {"Cannot open " + missing + ": No such file or directory"}},
        {"a URL is never opened",
         {"https://example.com/a.wav"},
         {},
         {"Cannot open https://example.com/a.wav: web addresses are not opened, only files and folders on this "
          "computer"}},
        {"a file URL neither", {"file://" + PathOf("a.wav")}, {}, {WebAddressRefusal("file://" + PathOf("a.wav"))}},
        {"a pipe", {PathOf("pipe")}, {}, {"Cannot open " + PathOf("pipe") + ": it is neither a file nor a folder"}},
        {"the good ones of a mix play",
         {missing, PathOf("a.wav"), "http://h/x.wav"},
         {PathOf("a.wav")},
         {"Cannot open " + missing + ": No such file or directory", WebAddressRefusal("http://h/x.wav")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> before = Playlist();
        // Notices pile up in the prompts object, so those of the previous row have to go before
        // this row's are compared.
        prompts.notices.clear();
        Open(c.given);
        EXPECT_EQ(prompts.notices, c.notices);
        // A row with no playlist of its own expects the one from before the call: when every name
        // is refused, the old list must survive rather than be emptied.
        EXPECT_EQ(Playlist(), c.playlist.empty() ? before : c.playlist);
        EXPECT_TRUE(prompts.errors.empty());
    }
}

TEST_F(OpenedFilesTest, GivenFilesPlayAtTheEndOfTheSplashWithoutAutoPlayAndAreNotSaved) {
    // With auto play off, whatever starts after the splash can only be due to the files given.
    ASSERT_FALSE(state.AutoPlay);
    Open({PathOf("a.wav"), PathOf("b.wav")});
    EXPECT_EQ(Playlist(), (std::vector<std::string>{PathOf("a.wav"), PathOf("b.wav")}));
    EXPECT_TRUE(media.loads.empty()) << "nothing plays while the splash runs";
    EndSplash();
    EXPECT_EQ(media.loaded, PathOf("a.wav"));
    EXPECT_TRUE(media.playing);
    // The index is already one past the playing entry: a.wav is entry 0, so b.wav at 1 comes next.
    EXPECT_EQ(state.PlayIndex, 1);
    // Nothing was written: the saved playlist stays the one to load next time.
    EXPECT_EQ(ReadFile("Kestrovane.ini"), kSettings);
    EXPECT_EQ(ReadFile("saved.plt"), kSaved);
}

TEST_F(OpenedFilesTest, FilesHandedOverLaterReplaceWhatPlays) {
    // FormCreate has already read the settings with auto play off, so both the flag and the
    // waiting state of the sequence are set by hand before the splash ends.
    state.AutoPlay = true;
    form->Sequence().AwaitAutoPlay();
    EndSplash();
    // The saved entry is the bare name "old.wav"; it is loaded by its full path in the test's
    // folder.
    EXPECT_EQ(media.loaded, PathOf("old.wav"));
    // With the builder open, as with any panel.
    form->NewPlayList1Click();
    ProcessEvents();
    // A folder is expanded at its place among the names, so its one.ogg follows the file given
    // before it. Although the builder is open, no answer is scripted here, since no entry has been
    // added to a list there.
    Open({PathOf("c d.wav"), PathOf("folder")});
    EXPECT_EQ(media.loaded, PathOf("c d.wav"));
    EXPECT_TRUE(media.playing);
    EXPECT_EQ(Playlist(), (std::vector<std::string>{PathOf("c d.wav"), PathOf("folder/one.ogg")}));
    // Refused names alone change nothing: the clip plays on.
    Open({PathOf("gone.wav")});
    EXPECT_EQ(media.loaded, PathOf("c d.wav"));
    EXPECT_EQ(prompts.notices.size(), 1u);
    EXPECT_EQ(ReadFile("Kestrovane.ini"), kSettings);
    EXPECT_EQ(ReadFile("saved.plt"), kSaved);
}

// A list being built and not saved is not replaced without a word: the files
// handed over wait for the user's answer, as a saved playlist is replaced only
// when the user says so.
TEST_F(OpenedFilesTest, FilesHandedOverAskBeforeTheyReplaceAListBeingBuilt) {
    // The splash is over before any files arrive, so a replacement starts playing at once and
    // media.loaded can show whether it took place.
    EndSplash();
    const std::vector<std::string> built = {PathOf("a.wav"), PathOf("b.wav")};
    const ScriptedPrompts::Question ask{
        "Replace playlist?",
        "The playlist being built has not been saved.\nDo you want to replace it with the files given?"};
    const struct {
        const char* name;
        bool save;                              // the list is saved before the files come
        std::optional<Prompts::Answer> answer;  // none: no question
        bool replaced;
    } cases[] = {
        {"not saved, the user keeps it", false, Prompts::Answer::No, false},
        {"not saved, the user lets it go", false, Prompts::Answer::Yes, true},
        {"saved: nothing to lose", true, std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh object for every row, so that neither recorded questions nor unused answers
        // carry over from the one before.
        prompts = ScriptedPrompts();
        form->NewPlayList1Click();
        ProcessEvents();
        for (const std::string& entry : built) EditPlaylist(*form).Add(entry);
        if (c.save) {
            // The field supplies the name that the save handler uses. Only the saved row gets
            // here, and its replaced flag is true, so the list is stored as "Built1".
            form->Edit1->setText(QString("Built%1").arg(static_cast<int>(c.replaced)));
            form->Guarded(&TKestrovane::Button3Click);
            ProcessEvents();
            ASSERT_TRUE(prompts.errors.empty());
        }
        // Remembered because keeping the built list must also leave the current clip alone.
        const std::string playing = media.loaded;
        // The question comes up during Open, so its answer has to be queued beforehand.
        if (c.answer) prompts.answers = {*c.answer};
        Open({PathOf("c d.wav")});
        if (c.answer) {
            ASSERT_EQ(prompts.questions.size(), 1u);
            EXPECT_EQ(prompts.questions[0].caption, ask.caption);
            EXPECT_EQ(prompts.questions[0].text, ask.text);
        } else {
            EXPECT_TRUE(prompts.questions.empty());
        }
        EXPECT_EQ(Playlist(), c.replaced ? std::vector<std::string>{PathOf("c d.wav")} : built);
        EXPECT_EQ(media.loaded, c.replaced ? PathOf("c d.wav") : playing);
        // Closes the builder, so that the next row opens it anew and the check after the loop runs
        // without it.
        form->Button9Click();
        ProcessEvents();
    }
    // With the builder closed, files replace the playlist without a question.
    prompts = ScriptedPrompts();
    Open({PathOf("a.wav")});
    EXPECT_TRUE(prompts.questions.empty());
    EXPECT_EQ(Playlist(), std::vector<std::string>{PathOf("a.wav")});
}

// A name with a line break or a NUL byte would be kept in a playlist cut in
// two: it is refused with a notice that shows it whole.
TEST_F(OpenedFilesTest, NamesWithLineBreaksOrNulBytesAreRefusedByName) {
    // These files really exist, so a refusal cannot be put down to a missing file; it must come
    // from the name itself.
    WriteFile("line\nbreak.wav", "x");
    WriteFile("carriage\rreturn.wav", "x");
    // The NUL is added as a one-character string because a plain literal would end there. Cut at
    // that byte, the name would be a.wav, which exists, so code that treated it as a C string
    // would open the wrong file instead of refusing it.
    const std::string nul = PathOf("a.wav") + std::string(1, '\0') + "b.wav";
    const std::vector<std::string> before = Playlist();
    Open({PathOf("line\nbreak.wav"), PathOf("carriage\rreturn.wav"), nul});
    // The expected text holds a backslash and a letter in place of the raw byte, and quotes around
    // the name, so the notice stays on one line and shows the part after the break or NUL.
    EXPECT_EQ(prompts.notices, (std::vector<std::string>{
                                   "Cannot open \"" + PathOf("line\\nbreak.wav") +
                                       "\": a name with a line break or a NUL byte cannot be kept in a playlist",
                                   "Cannot open \"" + PathOf("carriage\\rreturn.wav") +
                                       "\": a name with a line break or a NUL byte cannot be kept in a playlist",
                                   "Cannot open \"" + PathOf("a.wav\\0b.wav") +
                                       "\": a name with a line break or a NUL byte cannot be kept in a playlist"}));
    EXPECT_EQ(Playlist(), before);
    // In a folder given, such a file is refused by name and the others play.
    QDir().mkpath(FromNativePath(PathOf("mixed")));
    WriteFile("mixed/good.wav", "x");
    WriteFile("mixed/bad\n.wav", "x");
    prompts.notices.clear();
    Open({PathOf("mixed")});
    // The wording was spelled out above, so here it is enough that the notice is the standard
    // refusal carrying the full path of the file found inside the folder.
    EXPECT_EQ(prompts.notices, std::vector<std::string>{UnkeepableNameRefusal(PathOf("mixed/bad\n.wav"))});
    EXPECT_EQ(Playlist(), std::vector<std::string>{PathOf("mixed/good.wav")});
}

}  // namespace
}  // namespace kestrovane::test
