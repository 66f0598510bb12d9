// Where the program's message boxes stand: one put before its window is
// shown (the first run's disclaimer) at the centre of the screen, not where
// that window is yet to come; one over a window on screen over that window.

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>

#include "platform/widgets/prompts.h"
#include "support/event_loop.h"

namespace kestrovane::test {
namespace {

// Puts each question of prompts and, once it is up, reads where it stands
// and answers it.
std::optional<QRect> PlaceOf(const std::function<void(QtPrompts&)>& ask, QWidget* parent) {
    QtPrompts prompts(parent);
    std::optional<QRect> place;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible()) return;
        place = box->geometry();
        box->reject();
    });
    look.start(10);
    ask(prompts);
    return place;
}

QPoint Centre(const QRect& rect) { return rect.topLeft() + QPoint(rect.width() / 2, rect.height() / 2); }

void ExpectNear(const QPoint& got, const QPoint& expected, const char* what) {
    EXPECT_LE((got - expected).manhattanLength(), 2)
        << what << ": at " << got.x() << "," << got.y() << ", not " << expected.x() << "," << expected.y();
}

TEST(MessageBoxPlace, ABoxBeforeTheWindowIsShownStandsAtTheScreensCentre) {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // The window the box is put over: made, placed at the top left as a
    // window not shown yet is, and not shown.
    QWidget hidden;
    hidden.setGeometry(0, 0, 200, 150);
    const struct {
        const char* what;
        std::function<void(QtPrompts&)> ask;
    } questions[] = {
        {"OK or Cancel", [](QtPrompts& p) { p.AskOkCancel("\"AS IS\" NO WARRANTY!", "Agree?"); }},
        {"Yes or No", [](QtPrompts& p) { p.AskYesNo("Replace?", "Replace it?"); }},
        {"a message", [](QtPrompts& p) { p.ShowMessage("A message."); }},
        {"an error", [](QtPrompts& p) { p.ShowError("An error."); }},
    };
    for (const auto& question : questions) {
        for (QWidget* parent : {&hidden, static_cast<QWidget*>(nullptr)}) {
            const std::optional<QRect> place = PlaceOf(question.ask, parent);
            ASSERT_TRUE(place.has_value()) << question.what << " was not shown";
            ExpectNear(Centre(*place), Centre(screen), question.what);
        }
    }
}

TEST(MessageBoxPlace, ABoxOverAWindowOnScreenStandsOverIt) {
    QWidget shown;
    shown.setGeometry(40, 30, 300, 240);
    shown.show();
    ASSERT_TRUE(ProcessEventsUntil([&] { return shown.isVisible(); }, 10000));
    const std::optional<QRect> place =
        PlaceOf([](QtPrompts& p) { p.AskOkCancel("Uninstall Kestrovane?", "Uninstall?"); }, &shown);
    ASSERT_TRUE(place.has_value()) << "the question was not shown";
    ExpectNear(Centre(*place), Centre(shown.geometry()), "over the window");
}

}  // namespace
}  // namespace kestrovane::test
