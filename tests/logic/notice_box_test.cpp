// The notice that never holds the program up: one box at most, no nested
// event loop, no blocked window, and later notices folded into the open box.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QWidget>

#include "platform/notice_box.h"

namespace kestrovane::test {
namespace {

std::vector<QMessageBox*> Boxes() {
    std::vector<QMessageBox*> boxes;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(widget); box != nullptr && box->isVisible()) boxes.push_back(box);
    }
    return boxes;
}

void Deliver() {
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

TEST(NoticeBoxTest, ShowsWithoutWaitingOrBlockingTheWindow) {
    QWidget window;
    window.show();
    NoticeBox notice(&window);
    notice.Show("Cannot open /m/a.mp4: No such file or directory");  // returns at once
    ASSERT_TRUE(notice.IsShown());
    const std::vector<QMessageBox*> boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0]->windowModality(), Qt::NonModal);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(boxes[0]->testAttribute(Qt::WA_ShowWithoutActivating)) << "it would take the keys";
    EXPECT_EQ(boxes[0]->windowTitle(), "Kestrovane");
    EXPECT_EQ(notice.Text(), "Cannot open /m/a.mp4: No such file or directory");
    notice.Dismiss();
    Deliver();
    EXPECT_FALSE(notice.IsShown());
    EXPECT_TRUE(Boxes().empty());
}

TEST(NoticeBoxTest, FoldsLaterNoticesIntoTheOpenBox) {
    QWidget window;
    NoticeBox notice(&window);
    const struct {
        const char* given;
        std::string shown;  // the open box's text afterwards
    } steps[] = {
        {"a", "a"},
        {"b", "a\nb"},
        {"a", "b\na"},  // a text listed already moves to the end, once
        {"c", "b\na\nc"},
        {"d", "b\na\nc\nd"},
        {"e", "b\na\nc\nd\ne"},
        {"f", "1 earlier notice not listed.\na\nc\nd\ne\nf"},
        {"g", "2 earlier notices not listed.\nc\nd\ne\nf\ng"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.given);
        notice.Show(step.given);
        EXPECT_EQ(notice.Text(), step.shown);
        EXPECT_EQ(Boxes().size(), 1u) << "more than one box";
    }
    // Once closed, the next notice opens a fresh box with only its own text.
    notice.Dismiss();
    Deliver();
    notice.Show("h");
    EXPECT_EQ(notice.Text(), "h");
    EXPECT_EQ(Boxes().size(), 1u);
}

// A closed box is deleted from the event loop: a notice given after its OK
// but before its deletion must stay on screen, in a box of its own.
TEST(NoticeBoxTest, ANoticeGivenBetweenOkAndTheBoxsDeletionStaysShown) {
    QWidget window;
    NoticeBox notice(&window);
    notice.Show("first");
    notice.Dismiss();
    notice.Show("second");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Deliver();
    EXPECT_TRUE(notice.IsShown()) << "the notice vanished with the closed box";
    EXPECT_EQ(notice.Text(), "second");
    EXPECT_EQ(Boxes().size(), 1u);
    // And it closes as any other.
    notice.Dismiss();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Deliver();
    EXPECT_TRUE(Boxes().empty());
}

}  // namespace
}  // namespace kestrovane::test
