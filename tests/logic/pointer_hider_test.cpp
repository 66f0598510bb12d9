// The pointer leaves a watched window after a second without movement, comes
// back on movement, stays over a panel or while a menu is open, and nothing
// runs once the window is no longer watched.

#include "platform/widgets/pointer_hider.h"

#include <gtest/gtest.h>

#include <QMenu>
#include <QTest>
#include <QWidget>

#include "support/event_loop.h"

namespace kestrovane::test {
namespace {

class PointerHiderTest : public ::testing::Test {
protected:
    void SetUp() override {
        window.resize(300, 200);
        panel = new QWidget(&window);
        panel->setGeometry(200, 0, 100, 200);
        panel->hide();
        window.show();
    }
    bool BlankOverWindow() const { return window.cursor().shape() == Qt::BlankCursor; }

    QWidget window;
    QWidget* panel = nullptr;
    PointerHider hider;
};

TEST_F(PointerHiderTest, LeavesAfterAStillSecondAndComesBackOnMovement) {
    hider.Watch(&window);
    QTest::mouseMove(&window, QPoint(50, 50));
    EXPECT_FALSE(hider.Hidden());
    ASSERT_TRUE(ProcessEventsUntil([&] { return hider.Hidden(); }, 10 * PointerHider::kDelayMs));
    EXPECT_TRUE(BlankOverWindow());

    // Any movement or press brings it back at once.
    QTest::mouseMove(&window, QPoint(60, 50));
    EXPECT_FALSE(hider.Hidden());
    EXPECT_FALSE(BlankOverWindow());
    ASSERT_TRUE(ProcessEventsUntil([&] { return hider.Hidden(); }, 10 * PointerHider::kDelayMs));
    QTest::mousePress(&window, Qt::RightButton, {}, QPoint(60, 50));
    EXPECT_FALSE(hider.Hidden());
    QTest::mouseRelease(&window, Qt::RightButton, {}, QPoint(60, 50));

    // Unwatched: the pointer is back and nothing counts down any more.
    ASSERT_TRUE(ProcessEventsUntil([&] { return hider.Hidden(); }, 10 * PointerHider::kDelayMs));
    hider.Watch(nullptr);
    EXPECT_FALSE(hider.Hidden());
    EXPECT_FALSE(BlankOverWindow());
    EXPECT_FALSE(hider.Counting());
    EXPECT_FALSE(window.hasMouseTracking()) << "the window's own tracking is given back";
}

TEST_F(PointerHiderTest, StaysOverAPanelAndWhileAMenuIsOpen) {
    hider.Watch(&window);
    panel->show();
    QTest::mouseMove(&window, QPoint(250, 50));  // over the panel
    ProcessEventsFor(3 * PointerHider::kDelayMs);
    EXPECT_FALSE(hider.Hidden());

    // Hidden over the picture; a menu that opens brings it back and keeps it.
    QTest::mouseMove(&window, QPoint(50, 50));
    ASSERT_TRUE(ProcessEventsUntil([&] { return hider.Hidden(); }, 10 * PointerHider::kDelayMs));
    QMenu menu;
    menu.addAction("Play");
    menu.popup(window.mapToGlobal(QPoint(40, 40)));
    ASSERT_TRUE(ProcessEventsUntil([&] { return menu.isVisible(); }, 5000));
    EXPECT_FALSE(hider.Hidden());
    ProcessEventsFor(3 * PointerHider::kDelayMs);
    EXPECT_FALSE(hider.Hidden());
    menu.close();
}

}  // namespace
}  // namespace kestrovane::test
