// The monitor the window stands on: --screen on the command line, the choice
// in the main menu kept in the settings, and the window that leaves a
// monitor that goes and comes back with it. The offscreen platform's
// monitors are set by the test, and changed while the form runs, as a
// desktop's are when one is plugged in or out.

#include <qpa/qplatformnativeinterface.h>

#include <QAction>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QMenu>
#include <QScreen>
#include <sstream>

#include "app/command_line.h"
#include "platform/widgets/form_canvas.h"
#include "support/event_loop.h"
#include "support/form_fixture.h"
#include "ui/presentation.h"

namespace kestrovane::test {
namespace {

using Action = CommandLine::Action;

TEST(ScreenOptionTest, NamesTheMonitorForThisStart) {
    const struct {
        const char* what;
        std::vector<std::string> arguments;
        Action action;
        std::string screen;
        std::vector<std::string> files;
        std::string err;  // what standard error begins with
    } cases[] = {
        {"as two arguments", {"--screen", "HDMI-1", "a.mp4"}, Action::Run, "HDMI-1", {"a.mp4"}, ""},
        {"with =", {"a.mp4", "--screen=DP-2"}, Action::Run, "DP-2", {"a.mp4"}, ""},
        {"a name that looks like an option", {"--screen", "-x"}, Action::Run, "-x", {}, ""},
        {"the last one counts", {"--screen", "A", "--screen=B"}, Action::Run, "B", {}, ""},
        {"after -- it is a file", {"--", "--screen", "A"}, Action::Run, "", {"--screen", "A"}, ""},
        {"without its name",
         {"a.mp4", "--screen"},
         Action::MissingValue,
         "",
         {},
         "kestrovane: option '--screen' needs the name of a monitor\n"},
        {"with an empty name", {"--screen="}, Action::MissingValue, "", {}, "kestrovane: option '--screen' needs"},
        {"with an empty argument", {"--screen", ""}, Action::MissingValue, "", {}, "kestrovane: option '--screen'"},
        {"help answers and names no monitor", {"--screen", "A", "--help"}, Action::Help, "", {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CommandLine line = ParseCommandLine(c.arguments);
        EXPECT_EQ(line.action, c.action);
        EXPECT_EQ(line.screen, c.screen);
        EXPECT_EQ(line.files, c.files);
        std::ostringstream out, err;
        const std::optional<int> code = AnswerCommandLine(line, out, err);
        if (c.action == Action::Run) {
            EXPECT_FALSE(code.has_value());
        } else {
            EXPECT_EQ(code, c.action == Action::Help ? 0 : 2);
        }
        EXPECT_EQ(err.str().rfind(c.err, 0), 0u) << err.str();
    }
    std::ostringstream out, err;
    AnswerCommandLine(ParseCommandLine({"--help"}), out, err);
    EXPECT_NE(out.str().find("--screen NAME"), std::string::npos) << out.str();
}

struct Monitor {
    const char* name;
    QRect geometry;
};

// Two monitors of different sizes side by side: where the window stands
// tells which one it is on.
const Monitor kLeft{"LEFT-1", QRect(0, 0, 1024, 768)};
const Monitor kRight{"RIGHT-2", QRect(1024, 0, 800, 600)};

// The offscreen platform's monitors, set for a test and put back after it.
class OffscreenMonitors {
public:
    OffscreenMonitors() {
        QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
        if (native == nullptr) return;
        set_ = reinterpret_cast<SetFunction>(native->nativeResourceForIntegration("setConfiguration"));
        auto get = reinterpret_cast<GetFunction>(native->nativeResourceForIntegration("configuration"));
        if (get != nullptr) saved_ = get(native);
    }
    ~OffscreenMonitors() {
        if (set_ != nullptr && !saved_.isEmpty()) set_(saved_, QGuiApplication::platformNativeInterface());
        ProcessEventsFor(0);
    }
    bool Usable() const { return set_ != nullptr && !saved_.isEmpty(); }

    // The monitors from now on, the first the primary one.
    void Set(const std::vector<Monitor>& monitors) {
        QJsonObject configuration = saved_;
        QJsonArray screens;
        for (const Monitor& monitor : monitors) {
            const QRect& g = monitor.geometry;
            screens.append(QJsonObject{{"name", monitor.name},
                                       {"x", g.x()},
                                       {"y", g.y()},
                                       {"width", g.width()},
                                       {"height", g.height()},
                                       {"logicalDpi", 96},
                                       {"logicalBaseDpi", 96},
                                       {"dpr", 1}});
        }
        configuration["screens"] = screens;
        set_(configuration, QGuiApplication::platformNativeInterface());
    }

private:
    using SetFunction = void (*)(const QJsonObject&, QPlatformNativeInterface*);
    using GetFunction = QJsonObject (*)(QPlatformNativeInterface*);
    SetFunction set_ = nullptr;
    QJsonObject saved_;
};

class MonitorTest : public FormTest {
protected:
    void SetUp() override {
        FormTest::SetUp();
        ASSERT_TRUE(monitors.Usable()) << "the offscreen platform takes no configuration of its monitors";
        monitors.Set({kLeft, kRight});
        ASSERT_EQ(QGuiApplication::screens().size(), 2);
    }

    // The settings file of a start: the six lines, then the named ones.
    void WriteSettings(bool noBorder, const std::string& named = "") {
        std::string text = std::string("none\r\nfalse\r\n") + (noBorder ? "true" : "false") + "\r\nfalse\r\n\r\n\r\n";
        if (!named.empty()) text += named + "\r\n";
        WriteFile("Kestrovane.ini", text);
    }

    // A started, shown form (without panels: the borderless layout is a
    // window of screen height the test can measure).
    void Start(const std::string& ofThisStart = "") {
        MakeForm({.withPanels = false});
        form->SetMonitorOfThisStart(ofThisStart);
        form->FormCreate();
        form->show();
        ProcessEvents();
    }

    std::string MonitorOfWindow() const {
        const QScreen* screen = form->screen();
        return screen != nullptr ? screen->name().toStdString() : "";
    }

    // Waits (bounded) until the window stands on monitor: its screen and
    // its place.
    bool StandsOn(const Monitor& monitor) {
        return ProcessEventsUntil(
            [&] { return MonitorOfWindow() == monitor.name && monitor.geometry.contains(form->geometry().center()); },
            5000);
    }

    QAction* ItemOf(const std::string& name) const {
        for (QAction* action : form->Monitor1->actions()) {
            if (action->text().toStdString().rfind(name + " ", 0) == 0) return action;
        }
        return nullptr;
    }

    std::vector<std::string> Captions() const {
        std::vector<std::string> captions;
        for (const QAction* action : form->Monitor1->actions()) {
            captions.push_back(action->text().toStdString() + (action->isChecked() ? " [x]" : "") +
                               (action->isEnabled() ? "" : " [off]"));
        }
        return captions;
    }

    OffscreenMonitors monitors;
};

TEST_F(MonitorTest, TheWindowOpensOnTheMonitorKeptOrGiven) {
    const struct {
        const char* what;
        std::string kept;   // the settings' named line
        std::string given;  // --screen
        bool noBorder;
        Monitor on;
        QRect geometry;  // empty: anywhere on the monitor
    } cases[] = {
        {"kept, framed", "Screen=RIGHT-2", "", false, kRight, {}},
        {"kept, no border: the monitor's height", "Screen=RIGHT-2", "", true, kRight, kRight.geometry},
        {"none kept: the primary one", "", "", true, kLeft, kLeft.geometry},
        {"given wins over kept", "Screen=RIGHT-2", "LEFT-1", true, kLeft, kLeft.geometry},
        {"given, none kept", "", "RIGHT-2", false, kRight, {}},
        {"kept one not connected: the primary one", "Screen=GONE-3", "", true, kLeft, kLeft.geometry},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteSettings(c.noBorder, c.kept);
        const std::string before = ReadFile("Kestrovane.ini");
        Start(c.given);
        EXPECT_TRUE(StandsOn(c.on)) << MonitorOfWindow() << " " << form->geometry().x();
        if (!c.geometry.isEmpty()) {
            EXPECT_EQ(form->geometry(), c.geometry);
        }
        // The splash lines are centred on that monitor.
        EXPECT_EQ(state.SplashX[0], (c.on.geometry.width() - form->Canvas().TextWidth(kSplashLines[0])) / 2);
        // A start never writes the monitor it was given.
        EXPECT_EQ(ReadFile("Kestrovane.ini"), before);
        form.reset();
        ProcessEvents();
    }
}

TEST_F(MonitorTest, TheMenuListsTheMonitorsAndTheOneChosenAway) {
    WriteSettings(false, "Screen=GONE-3");
    Start();
    EXPECT_EQ(Captions(), (std::vector<std::string>{"LEFT-1 (1024 x 768)", "RIGHT-2 (800 x 600)",
                                                    "GONE-3 (not connected) [x] [off]"}));
    form.reset();
    WriteSettings(false, "Screen=RIGHT-2");
    Start();
    EXPECT_EQ(Captions(), (std::vector<std::string>{"LEFT-1 (1024 x 768)", "RIGHT-2 (800 x 600) [x]"}));
}

TEST_F(MonitorTest, AChoiceMovesTheWindowInItsLayoutAndIsKept) {
    for (const bool noBorder : {false, true}) {
        SCOPED_TRACE(noBorder ? "no border" : "framed");
        WriteSettings(noBorder, "Volume=40");
        Start();
        ASSERT_TRUE(StandsOn(kLeft));
        QAction* right = ItemOf("RIGHT-2");
        ASSERT_NE(right, nullptr);
        right->trigger();
        EXPECT_TRUE(StandsOn(kRight)) << MonitorOfWindow();
        if (noBorder) {
            EXPECT_EQ(form->geometry(), kRight.geometry);
        }
        EXPECT_TRUE(right->isChecked());
        // The six lines and the other named options stay as they were.
        const std::string six =
            std::string("none\r\nfalse\r\n") + (noBorder ? "true" : "false") + "\r\nfalse\r\n\r\n\r\n";
        EXPECT_EQ(ReadFile("Kestrovane.ini"), six + "Volume=40\r\nScreen=RIGHT-2\r\n");

        ItemOf("LEFT-1")->trigger();
        EXPECT_TRUE(StandsOn(kLeft));
        EXPECT_EQ(ReadFile("Kestrovane.ini"), six + "Volume=40\r\nScreen=LEFT-1\r\n");
        form.reset();
        ProcessEvents();
    }
}

TEST_F(MonitorTest, TheWindowLeavesAMonitorThatGoesAndComesBackWithIt) {
    WriteSettings(true, "Screen=RIGHT-2");
    Start();
    ASSERT_TRUE(StandsOn(kRight));

    monitors.Set({kLeft});
    EXPECT_TRUE(StandsOn(kLeft)) << MonitorOfWindow();
    EXPECT_EQ(form->geometry(), kLeft.geometry);
    EXPECT_EQ(Captions(), (std::vector<std::string>{"LEFT-1 (1024 x 768)", "RIGHT-2 (not connected) [x] [off]"}));

    monitors.Set({kLeft, kRight});
    EXPECT_TRUE(StandsOn(kRight)) << MonitorOfWindow();
    EXPECT_EQ(form->geometry(), kRight.geometry);
    // The choice was never given up.
    EXPECT_NE(ReadFile("Kestrovane.ini").find("Screen=RIGHT-2"), std::string::npos);
}

TEST_F(MonitorTest, WithoutAChoiceAMonitorThatComesMovesNothing) {
    WriteSettings(true);
    monitors.Set({kLeft});
    Start();
    ASSERT_TRUE(StandsOn(kLeft));
    monitors.Set({kLeft, kRight});
    // Once the form has heard of it.
    EXPECT_TRUE(ProcessEventsUntil([&] { return form->Monitor1->actions().size() == 2; }, 5000));
    EXPECT_EQ(MonitorOfWindow(), "LEFT-1");
    EXPECT_EQ(form->geometry(), kLeft.geometry);
    EXPECT_EQ(Captions(), (std::vector<std::string>{"LEFT-1 (1024 x 768)", "RIGHT-2 (800 x 600)"}));
}

}  // namespace
}  // namespace kestrovane::test
