// The two window layouts, closing, and module start-up and shut-down.

#include <QScreen>
#include <QTest>

#include "platform/widgets/form_canvas.h"
#include "support/form_fixture.h"

namespace kestrovane::test {
namespace {

// Takes a form through its borderless and bordered layouts and checks the window flags, states and
// geometry, the hidden flag of the panels and whether the form is still visible. Where a test
// applies a layout, FindTaskbar runs first, since the layouts act on the panels it looked up. One
// test works on FullScreenPanels directly, and the last uses no form but nests start-ups and
// shut-downs of the shared module state.
class LayoutTest : public FormTest {};

// The defaulted comparison covers all three members, so one EXPECT_EQ fails if the flags, the
// states or the geometry differ.
struct WindowShape {
    Qt::WindowFlags flags;
    Qt::WindowStates states;
    QRect geometry;
    bool operator==(const WindowShape&) const = default;
};

// Returns copies, so a shape taken earlier keeps its values when the form changes later.
WindowShape ShapeOf(const QWidget& form) { return {form.windowFlags(), form.windowState(), form.geometry()}; }

TEST_F(LayoutTest, EachLayoutAppliedTwiceEqualsOnce) {
    for (const bool withPanels : {true, false}) {
        SCOPED_TRACE(withPanels ? "desktop with panels" : "no panels");
        MakeForm({.withPanels = withPanels});
        form->FindTaskbar();
        form->show();

        form->ApplyBorderlessLayout();
        ProcessEvents();
        // Taken after the events are processed, because a window system may report state and size
        // changes only through events.
        const WindowShape borderless = ShapeOf(*form);
        EXPECT_TRUE(borderless.flags.testFlag(Qt::FramelessWindowHint));
        form->ApplyBorderlessLayout();
        ProcessEvents();
        EXPECT_EQ(ShapeOf(*form), borderless);

        form->ApplyBorderedLayout();
        ProcessEvents();
        const WindowShape bordered = ShapeOf(*form);
        EXPECT_FALSE(bordered.flags.testFlag(Qt::FramelessWindowHint));
        EXPECT_TRUE(bordered.states.testFlag(Qt::WindowMaximized));
        EXPECT_FALSE(bordered.states.testFlag(Qt::WindowFullScreen));
        form->ApplyBorderedLayout();
        ProcessEvents();
        EXPECT_EQ(ShapeOf(*form), bordered);
        form.reset();
    }
}

TEST_F(LayoutTest, BorderlessCoversThePanelsAndBorderedShowsThemAgain) {
    MakeForm();
    form->FindTaskbar();
    form->ApplyBorderlessLayout();
    EXPECT_TRUE(panels->hidden);
    form->ApplyBorderedLayout();
    EXPECT_FALSE(panels->hidden);
}

TEST_F(LayoutTest, TheDesktopsPanelsAreCoveredByTheFullScreenState) {
    MakeForm();
    form->show();
    FullScreenPanels desktop;
    desktop.Hide(*form);
    EXPECT_TRUE(form->windowState().testFlag(Qt::WindowFullScreen));
    // The second call must leave the state on; code that toggled full screen would switch it off
    // here.
    desktop.Hide(*form);
    EXPECT_TRUE(form->windowState().testFlag(Qt::WindowFullScreen));
    desktop.Show(*form);
    EXPECT_FALSE(form->windowState().testFlag(Qt::WindowFullScreen));
}

TEST_F(LayoutTest, WithoutPanelsBorderlessIsAFramelessWindowOfScreenHeight) {
    MakeForm({.withPanels = false});
    form->FindTaskbar();
    EXPECT_EQ(state.TaskbarWnd, nullptr);
    form->ApplyBorderlessLayout();
    QScreen* screen = form->screen();
    EXPECT_TRUE(form->windowFlags().testFlag(Qt::FramelessWindowHint));
    // The height comes from the whole screen, but the left edge and width from the available area.
    // On a 1920x1080 screen with 60 pixels reserved at the left, the window would start at 60 and
    // be 1860 wide and 1080 high.
    EXPECT_EQ(form->geometry().height(), screen->geometry().height());
    EXPECT_EQ(form->geometry().left(), screen->availableGeometry().left());
    EXPECT_EQ(form->geometry().width(), screen->availableGeometry().width());
    form->show();
    form->close();  // closing without panels has no other effect
    EXPECT_FALSE(form->isVisible());
}

TEST_F(LayoutTest, EveryWayOfClosingBringsThePanelsBack) {
    const struct {
        const char* way;
        void (*close)(TKestrovane&);
    } ways[] = {
        {"Exit item", [](TKestrovane& f) { f.Exit1->trigger(); }},
        {"Esc key", [](TKestrovane& f) { QTest::keyClick(&f, Qt::Key_Escape); }},
        {"window close", [](TKestrovane& f) { f.close(); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.way);
        MakeForm();
        form->FindTaskbar();
        form->show();
        form->ApplyBorderlessLayout();
        // Without this the check after closing could pass on panels that were never hidden.
        ASSERT_TRUE(panels->hidden);
        way.close(*form);
        ProcessEvents();
        EXPECT_FALSE(form->isVisible());
        EXPECT_FALSE(panels->hidden);
        form.reset();
    }
}

TEST_F(LayoutTest, ARefreshKeepsWhatWasDrawnOnTheCanvas) {
    MakeForm();
    form->resize(400, 300);
    form->show();
    form->Canvas().SetFontColor(0xFFFFFF);
    form->Canvas().TextOut(10, 10, "Kestrovane");
    form->repaint();
    ProcessEvents();
    const QImage shown = form->grab().toImage();
    // One pure white pixel in the area around the text is enough, so the test does not depend on
    // the font's exact shapes.
    bool anyWhite = false;
    for (int y = 10; y < 80 && !anyWhite; ++y) {
        for (int x = 10; x < 300 && !anyWhite; ++x) anyWhite = shown.pixelColor(x, y) == Qt::white;
    }
    EXPECT_TRUE(anyWhite);
}

TEST(ModuleLifetime, StartUpAndShutDownDoTheirWorkOnce) {
    SharedState& first = ModuleStartup();
    first.HomeDir = "/home/user";
    first.Playlist.Add("kept");
    SharedState& second = ModuleStartup();
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(second.Playlist.Count(), 1);
    // Two start-ups need two shut-downs: the first leaves HomeDir as it was, the second empties
    // it, and the one playlist entry survives both.
    ModuleShutdown();
    EXPECT_EQ(ModuleState().HomeDir, "/home/user");  // one start-up still open
    ModuleShutdown();
    EXPECT_TRUE(ModuleState().HomeDir.empty());
    EXPECT_EQ(ModuleState().Playlist.Count(), 1);  // the lists live on
}

}  // namespace
}  // namespace kestrovane::test
