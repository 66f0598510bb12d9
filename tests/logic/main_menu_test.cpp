// The main menu: its item tree, and when and where a right click opens it.

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include "platform/widgets/form_canvas.h"
#include "platform/widgets/list_box.h"
#include "support/form_fixture.h"

namespace kestrovane::test {
namespace {

// Checks the menu from two sides. One test builds a form by hand, turns its PopupMenu1 into a tree
// of Item values with TreeOf and compares that with a written-out tree through ExpectTree. The
// MainMenuTest cases drive a shown form instead: MakeFormAfterSplash sets it up, RunSplash ticks
// it until the menu may open, and then ContextMenu sends an event and reports what came up. That
// order matters, since the menu stays closed until the splash has ended. The hint flag in state
// and the canvas image carry over from one opening to the next within a test.
const std::string kHint = "And Right Click for Main Menu";

// Both the actual and the expected tree use this type. It stays a plain aggregate so that the
// expected tree can be written as nested braces, with an empty submenu for a leaf.
struct Item {
    std::string name;  // object name; "-" marks a separator
    std::string caption;
    std::vector<Item> submenu;
};

// The item tree of a menu as the user sees it; fails on anything a user
// could not see as a plain item (shortcut, check mark, disabled, hidden),
// but for the check marks of the monitors' list, which shows the one chosen.
std::vector<Item> TreeOf(const QMenu& menu) {
    std::vector<Item> items;
    for (QAction* action : menu.actions()) {
        const std::string caption = action->text().toStdString();
        EXPECT_TRUE(action->shortcut().isEmpty()) << caption;
        // Picture Time's and Monitor's items are choices: the one in force is checked.
        EXPECT_EQ(action->isCheckable(), menu.objectName() == "PictureTime1" || menu.objectName() == "Monitor1")
            << caption;
        EXPECT_TRUE(action->isEnabled()) << caption;
        EXPECT_TRUE(action->isVisible()) << caption;
        EXPECT_EQ(action->text().indexOf('&'), -1) << "no mnemonic: " << caption;
        if (action->isSeparator()) {
            // A separator shows no caption, so its object name takes that place. This lets the
            // comparison tell N1 from N2, which would otherwise look alike.
            items.push_back({"-", action->objectName().toStdString(), {}});
        } else if (action->menu() != nullptr) {
            // A submenu goes by the object name of its QMenu, not that of the action which opens
            // it. The recursive call reads the same name to decide whether check marks are
            // expected.
            items.push_back({action->menu()->objectName().toStdString(), caption, TreeOf(*action->menu())});
        } else {
            items.push_back({action->objectName().toStdString(), caption, {}});
        }
    }
    return items;
}

void ExpectTree(const std::vector<Item>& actual, const std::vector<Item>& expected, const std::string& where) {
    // The assertion leaves just this call, before a shorter list could be indexed past its end.
    // The caller's loop goes on with the next sibling, so one wrong submenu does not hide faults
    // in another.
    ASSERT_EQ(actual.size(), expected.size()) << where;
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(where + " item " + std::to_string(i));
        EXPECT_EQ(actual[i].name, expected[i].name);
        EXPECT_EQ(actual[i].caption, expected[i].caption);
        // The path grows with the depth: a mismatch in the third entry under Help is reported at
        // "PopupMenu1/Help item 2".
        ExpectTree(actual[i].submenu, expected[i].submenu, where + "/" + expected[i].caption);
    }
}

TEST(MainMenuTree, HoldsEveryItemInOrder) {
    SharedState state;
    ScriptedPrompts prompts;
    FakeMediaBackend::Script media;
    FormServices services;
    // The services hold a bare pointer to prompts, which is declared before the form and so
    // outlives it.
    services.prompts = &prompts;
    services.media = std::make_unique<FakeMediaBackend>(media);
    services.findPanels = [] { return std::unique_ptr<DesktopPanels>(); };
    TKestrovane form(state, std::move(services));
    form.Timer1->stop();

    // Separators carry their name in the caption column. The monitors are
    // listed by name and size (the offscreen platform's one).
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Taken from the running screen, so the test is not tied to one size: a screen X of 800 by 600
    // gives "X (800 x 600)".
    const std::string monitor = screen->name().toStdString() + " (" + std::to_string(screen->size().width()) + " x " +
                                std::to_string(screen->size().height()) + ")";
    const std::vector<Item> expected = {
        {"NoBoarder1", "No Border", {}},
        {"Monitor1", "Monitor", {{"", monitor, {}}}},
        {"-", "N1", {}},
        {"NewPlayList1", "New Play List", {}},
        {"SelectPlayList1", "Select Play List", {}},
        {"StartUpOptions1",
         "Start-Up Options",
         {{"AutoPlay1", "AutoPlay", {}},
          {"NoBorder1", "No Border", {}},
          {"MinimizeatStartup1", "Minimize at Startup", {}},
          {"StartatLogin1", "Start at Login", {}}}},
        {"PictureTime1",
         "Picture Time",
         {{"PictureTime5s1", "5 Seconds", {}},
          {"PictureTime10s1", "10 Seconds", {}},
          {"PictureTime20s1", "20 Seconds", {}},
          {"PictureTime30s1", "30 Seconds", {}},
          {"PictureTime60s1", "60 Seconds", {}}}},
        {"DisplayCurrentList1", "Display Current List", {}},
        {"CloseListDisplay1", "Close List Display", {}},
        {"-", "N2", {}},
        {"Play1", "Play", {}},
        {"Stop1", "Stop", {}},
        {"Help1",
         "Help",
         {{"Overview1", "Overview", {}},
          {"GettingStarted1", "Getting Started", {}},
          {"-", "AboutBrennicksProgramming1", {}},
          {"AboutBrennicksProgramming2", "About Brennick's Programming", {}},
          {"Pricing1", "Pricing", {}}}},
        {"LastNotices1", "Last Notices", {}},
        {"-", "N4", {}},
        {"Uninstall1", "Uninstall", {}},
        {"-", "N3", {}},
        {"Exit1", "Exit", {}},
    };
    ExpectTree(TreeOf(*form.PopupMenu1), expected, "PopupMenu1");
    // The menu is opened by the form's own handler, never as an automatic
    // context menu.
    EXPECT_EQ(form.contextMenuPolicy(), Qt::DefaultContextMenu);
    // The widget's own action list is what Qt would show under ActionsContextMenu, so it has to
    // stay empty too.
    EXPECT_TRUE(form.actions().isEmpty());
}

class MainMenuTest : public FormTest {
protected:
    // A shown form whose splash has run to its end (hint written, menu
    // enabled), left unminimised.
    TKestrovane& MakeFormAfterSplash() {
        // The splash is held here rather than run. Tests advance it by calling the timer handler
        // themselves, so its progress does not depend on real time.
        MakeForm({.stopSplash = true});
        state.MinimizeAtStart = false;
        FormCanvas& canvas = form->Canvas();
        canvas.SetBrushStyle(FormCanvas::BrushStyle::Clear);
        const QSize screen = QGuiApplication::primaryScreen()->size();
        for (int i = 0; i < 4; ++i) {
            // The four lines share one place, centred for the same text. With a screen 800 wide
            // and a text 200 wide, x is (800 - 200) / 2 = 300.
            state.SplashX[i] = (screen.width() - canvas.TextWidth("Quick Delivery...")) / 2;
            state.SplashY[i] = (screen.height() - canvas.TextHeight("Quick Delivery...")) / 2;
        }
        form->show();
        ProcessEvents();
        return *form;
    }
    // Relies on the timer handler setting Timer1 to null at the end of the splash; the loop has no
    // other way out. Called after that, it ticks nothing and just runs pending events.
    void RunSplash() {
        while (form->Timer1 != nullptr) form->Guarded(&TKestrovane::Timer1Timer);
        ProcessEvents();
    }

    // The point is meaningful only if opened is true; otherwise it keeps its default of (0, 0).
    struct Opening {
        bool opened = false;
        QPoint topLeft;
    };
    // Sends the form a context-menu event; if the main menu opens, notes
    // where and closes it again.
    Opening ContextMenu(QContextMenuEvent::Reason reason, QPoint local) {
        Opening result;
        QTimer watcher;
        // The form's handler does not return while the menu is up, so the code after sendEvent
        // cannot close it. A zero-interval timer fires inside the menu's own event loop and does
        // so from there; without it the test would hang.
        watcher.setInterval(0);
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            // Comparing with PopupMenu1 keeps some other popup from being counted as the main
            // menu.
            if (QApplication::activePopupWidget() != form->PopupMenu1) return;
            result.opened = true;
            result.topLeft = form->PopupMenu1->geometry().topLeft();
            form->PopupMenu1->close();
        });
        watcher.start();
        QContextMenuEvent event(reason, local, form->mapToGlobal(local));
        QApplication::sendEvent(form.get(), &event);
        // Stopped before the pending events run, so only a menu that came up during sendEvent is
        // counted.
        watcher.stop();
        ProcessEvents();
        return result;
    }

    static QPoint ScreenCentre() {
        const QSize screen = QGuiApplication::primaryScreen()->size();
        return {screen.width() / 2, screen.height() / 2};
    }
};

TEST_F(MainMenuTest, NothingOpensDuringTheSplash) {
    MakeFormAfterSplash();
    for (int tick = 0; tick < 100; ++tick) form->Guarded(&TKestrovane::Timer1Timer);
    EXPECT_FALSE(ContextMenu(QContextMenuEvent::Mouse, {20, 20}).opened);
    EXPECT_FALSE(ContextMenu(QContextMenuEvent::Keyboard, {0, 0}).opened);
    // An accepted event would have cleared this flag, so the two refused ones left the hint alone.
    EXPECT_TRUE(state.HintShown);
    RunSplash();
    EXPECT_TRUE(ContextMenu(QContextMenuEvent::Mouse, {20, 20}).opened);
    EXPECT_TRUE(prompts.errors.empty());
}

TEST_F(MainMenuTest, TheFirstOpeningErasesTheHintAndLaterOnesDrawNothing) {
    MakeFormAfterSplash();
    RunSplash();
    const QImage& image = form->Canvas().Image();
    // Reads the canvas through a reference, so each call counts the current pixels. The mask drops
    // the alpha byte: 0xFFFFFFFF and 0x00FFFFFF both count as white.
    auto whitePixels = [&] {
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) count += (image.pixel(x, y) & 0xFFFFFF) == 0xFFFFFF;
        return count;
    };
    ASSERT_GT(whitePixels(), 200) << "the hint is on the form";

    std::vector<std::string> drawn;
    // Set after the hint was written, so the list holds just what the openings draw. Erasing shows
    // up as one more output of the hint's text, which must leave no white pixel behind.
    form->Canvas().SetTextOutWatcher([&](const FormCanvas::TextOutCall& call) { drawn.push_back(call.text); });
    ASSERT_TRUE(ContextMenu(QContextMenuEvent::Mouse, {30, 40}).opened);
    EXPECT_FALSE(state.HintShown);
    EXPECT_EQ(drawn, std::vector<std::string>{kHint});
    EXPECT_EQ(whitePixels(), 0) << "the hint is erased without a trace";

    ASSERT_TRUE(ContextMenu(QContextMenuEvent::Mouse, {30, 40}).opened);
    EXPECT_EQ(drawn.size(), 1u) << "the hint is erased once only";
}

TEST_F(MainMenuTest, TheMenuOpensAtTheScreenCentreWhereverTheEventCameFrom) {
    MakeFormAfterSplash();
    RunSplash();
    // Only the height is checked against the room below the centre. On a screen 600 high the
    // centre is at y 300, so a menu up to 300 high passes.
    const QSize menu = form->PopupMenu1->sizeHint();
    const QSize screen = QGuiApplication::primaryScreen()->size();
    // The window system keeps a menu on the screen; where it fits below
    // and right of the centre, it starts exactly there.
    ASSERT_LE(menu.height(), screen.height() - ScreenCentre().y()) << "the test screen is too small for the menu";
    const struct {
        const char* name;
        QContextMenuEvent::Reason reason;
        QPoint local;
    } cases[] = {
        {"click near the top-left corner", QContextMenuEvent::Mouse, {1, 1}},
        {"click near the bottom-right corner", QContextMenuEvent::Mouse, {form->width() - 2, form->height() - 2}},
        {"click at the centre", QContextMenuEvent::Mouse, form->rect().center()},
        {"keyboard menu key", QContextMenuEvent::Keyboard, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Opening opening = ContextMenu(c.reason, c.local);
        ASSERT_TRUE(opening.opened);
        EXPECT_EQ(opening.topLeft, ScreenCentre());
    }
}

TEST_F(MainMenuTest, NothingOpensWhileTheListDisplayIsShown) {
    MakeFormAfterSplash();
    RunSplash();
    form->ListBox4->show();
    EXPECT_FALSE(ContextMenu(QContextMenuEvent::Mouse, {400, 20}).opened);
    EXPECT_TRUE(state.HintShown) << "nothing happens at all";
    form->ListBox4->hide();
    // The same click now opens the menu, which shows that the list display held it back and not
    // the position.
    EXPECT_TRUE(ContextMenu(QContextMenuEvent::Mouse, {400, 20}).opened);
}

TEST_F(MainMenuTest, ClosingTheMenuRepaintsTheFormAndKeepsWhatIsDrawn) {
    MakeFormAfterSplash();
    RunSplash();
    ASSERT_TRUE(ContextMenu(QContextMenuEvent::Mouse, {10, 10}).opened);  // the hint is gone
    form->Canvas().SetFontColor(0x00FFFF);
    form->Canvas().TextOut(40, 40, "Kestrovane");
    ProcessEvents();
    // A deep copy, so later drawing on the canvas cannot change the picture compared below.
    const QImage before = form->Canvas().Image().copy();

    // Notes the form's paint events from the moment the menu is told to close. The filter returns
    // false, so the form still handles each event itself.
    struct PaintWatch : QObject {
        bool menuClosed = false;
        std::vector<QRect> paintedAfterClose;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint && menuClosed)
                paintedAfterClose.push_back(static_cast<QPaintEvent*>(event)->rect());
            return false;
        }
    } watch;
    form->installEventFilter(&watch);
    // Queued before the handler is called, and run by the menu's event loop. If no menu opens,
    // nothing runs it before the assertion, and menuClosed stays false. The flag is set ahead of
    // close so that paints caused by the closing itself count.
    QTimer::singleShot(0, form.get(), [&] {
        watch.menuClosed = true;
        form->PopupMenu1->close();
    });
    form->Guarded(&TKestrovane::FormContextPopup);
    // No events are processed between the handler's return and this line, so a repaint still
    // pending by then would not be found.
    form->removeEventFilter(&watch);
    ASSERT_TRUE(watch.menuClosed) << "the menu did not open";
    EXPECT_NE(std::find(watch.paintedAfterClose.begin(), watch.paintedAfterClose.end(), form->rect()),
              watch.paintedAfterClose.end())
        << "the whole form is repainted when the menu has closed";
    EXPECT_EQ(form->Canvas().Image(), before);
    // QImage compares unequal when the formats differ, hence the conversion. The area starts at
    // (40, 40), where the text was drawn.
    const QImage shown = form->grab(QRect(40, 40, 200, 80)).toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shown, before.copy(40, 40, 200, 80));
}

TEST_F(MainMenuTest, HelpItemsAndTheCloseButtonAreWired) {
    MakeFormAfterSplash();
    RunSplash();
    // Taken by position, so this depends on Overview being the first entry of Help.
    form->Help1->actions().at(0)->trigger();  // Overview
    EXPECT_TRUE(form->Panel3->isVisible());
    EXPECT_TRUE(form->RichEdit1->toPlainText().startsWith("Overview\n"));
    for (QAction* item : {form->GettingStarted1, form->AboutBrennicksProgramming2, form->Pricing1}) {
        // Read afresh for each item, so each text must differ from the one shown just before it,
        // starting with Overview's.
        const QString before = form->RichEdit1->toPlainText();
        item->trigger();
        EXPECT_NE(form->RichEdit1->toPlainText(), before) << item->text().toStdString();
    }
    QTest::mouseClick(form->Button7, Qt::LeftButton);
    EXPECT_FALSE(form->Panel3->isVisible());
    EXPECT_TRUE(prompts.errors.empty());
}

}  // namespace
}  // namespace kestrovane::test
