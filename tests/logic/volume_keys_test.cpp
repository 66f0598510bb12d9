// The player's volume through the form: read from the settings file at
// start-up (a value that is not one is passed over and kept as it was),
// changed with "+" and "-" in steps, given to the engine at once and kept
// for the next start.

#include <QApplication>
#include <QFrame>
#include <QTest>

#include "media/media_player.h"
#include "settings/settings_file.h"
#include "support/form_fixture.h"

namespace kestrovane::test {
namespace {

constexpr const char* kSixLines = "list.plt\r\nfalse\r\nfalse\r\nfalse\r\nnone\r\nnone\r\n";

class VolumeKeysTest : public FormTest {
protected:
    void Start(const std::string& settings) {
        form.reset();
        state = SharedState();
        prompts = ScriptedPrompts();
        media = {};
        panels = nullptr;
        WriteFile("Kestrovane.ini", settings);
        MakeForm();
        form->Guarded(&TKestrovane::FormCreate);
        form->show();
        ProcessEvents();
    }
    void Type(char key) {
        QWidget* focused = QApplication::focusWidget();
        QTest::keyClick(focused != nullptr && form->isAncestorOf(focused) ? focused : form.get(), key);
        ProcessEvents();
    }
    // The settings file's kept volume line ("" none).
    std::string KeptLine() const {
        TStringList settings;
        settings.LoadFromFile(PathOf("Kestrovane.ini"));
        return NamedOption(settings, "Volume");
    }
};

TEST_F(VolumeKeysTest, TheKeptVolumeIsTheEnginesFromTheStart) {
    struct Case {
        const char* line;  // after the six lines; "" none
        int volume;
    };
    const Case cases[] = {
        {"", 100},           {"Volume=40", 40},    {"Volume=0", 0},    {"Volume=100", 100},
        {"Volume=150", 100}, {"Volume=-5", 100},   {"Volume=", 100},   {"Volume=4O", 100},
        {"Volume=40 ", 100}, {"Volume=0x20", 100}, {"volume=40", 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string file = std::string(kSixLines) + (*c.line != '\0' ? std::string(c.line) + "\r\n" : "");
        Start(file);
        EXPECT_TRUE(prompts.errors.empty());
        EXPECT_EQ(form->MediaPlayer1->Volume(), c.volume);
        EXPECT_EQ(media.volume, c.volume) << "the engine plays at the volume kept";
        // Reading changes nothing in the file, a value it could not take
        // included.
        EXPECT_EQ(ReadFile("Kestrovane.ini"), file);
    }
}

TEST_F(VolumeKeysTest, PlusAndMinusStepTheVolumeAndKeepItForTheNextStart) {
    Start(std::string(kSixLines) + "Monitor=2\r\nVolume=40\r\n");
    struct Step {
        char key;
        int volume;
    };
    const Step steps[] = {{'+', 45}, {'=', 50}, {'-', 45}, {'-', 40}};
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(1, step.key));
        Type(step.key);
        EXPECT_EQ(media.volume, step.volume);
        EXPECT_EQ(KeptLine(), std::to_string(step.volume));
    }
    // The other lines stay as they were.
    EXPECT_EQ(ReadFile("Kestrovane.ini"), std::string(kSixLines) + "Monitor=2\r\nVolume=40\r\n");

    // At the ends the volume stays.
    for (int i = 0; i < 30; ++i) Type('+');
    EXPECT_EQ(media.volume, 100);
    EXPECT_EQ(KeptLine(), "100");
    for (int i = 0; i < 30; ++i) Type('-');
    EXPECT_EQ(media.volume, 0);
    EXPECT_EQ(KeptLine(), "0");
    Type('+');
    EXPECT_TRUE(prompts.errors.empty());

    // The next start plays at it.
    Start(ReadFile("Kestrovane.ini"));
    EXPECT_EQ(media.volume, 5);

    // The keys P, N and S still play, skip and stop, and the volume holds
    // over clips.
    SetPlaylist({"a.wav", "b.wav"});
    Type('p');
    EXPECT_EQ(media.loaded, PathOf("a.wav"));
    Type('n');
    EXPECT_EQ(media.loaded, PathOf("b.wav"));
    Type('s');
    EXPECT_EQ(media.loaded, "");
    EXPECT_EQ(media.volume, 5);
}

TEST_F(VolumeKeysTest, WithAPanelOpenPlusAndMinusAreLetters) {
    Start(std::string(kSixLines) + "Volume=40\r\n");
    form->NewPlayList1Click();
    ASSERT_TRUE(form->Panel1->isVisible());
    Type('+');
    Type('-');
    EXPECT_EQ(media.volume, 40);
    EXPECT_EQ(KeptLine(), "40");
}

TEST_F(VolumeKeysTest, AVolumeThatCannotBeKeptIsHeardAndSaysSo) {
    Start(std::string(kSixLines) + "Volume=40\r\n");
    // The start-up folder is gone: the file cannot be written there.
    state.HomeDir = PathOf("gone");
    Type('-');
    EXPECT_EQ(media.volume, 35) << "heard at once all the same";
    ASSERT_EQ(prompts.errors.size(), 1u);
    EXPECT_NE(prompts.errors.front().find("Cannot create file"), std::string::npos) << prompts.errors.front();
    EXPECT_EQ(KeptLine(), "40") << "the file as it was";
}

}  // namespace
}  // namespace kestrovane::test
