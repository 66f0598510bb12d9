// "Display Current List" with a large playlist: the time from the menu
// handler to the first paint of ListBox4, and the time of a scroll step,
// against a bare QListView with uniform row sizes showing the same rows
// (the same font, size and place on a window of the same size).
//
// The display is also opened with the entry that plays next in the middle
// of the list, against the bare view selecting and scrolling to that row.
//
// Usage: list_display [entries (1000000)] [runs (9)]
// Target: each figure at most 1.5 x the bare view's.

#include <QAbstractListModel>
#include <QApplication>
#include <QFile>
#include <QItemSelectionModel>
#include <QListView>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/kestrovane.h"
#include "app/shared_state.h"
#include "list_display_null_media.h"
#include "platform/widgets/list_box.h"

namespace {

using Clock = std::chrono::steady_clock;
using kestrovane::TStringList;

double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The bare view's rows: the same lines, read in place.
class BareRows : public QAbstractListModel {
public:
    explicit BareRows(const TStringList& rows) : rows_(rows) {}
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : rows_.Count(); }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole) return {};
        const std::string_view row = rows_.Strings(index.row());
        return QFile::decodeName(QByteArray(row.data(), static_cast<qsizetype>(row.size())));
    }

private:
    const TStringList& rows_;
};

// Runs action, then the event loop until widget has been painted; returns
// the milliseconds from the start of action to the end of that paint.
class PaintClock : public QObject {
public:
    double Time(QWidget* widget, const std::function<void()>& action) {
        painted_ = false;
        widget->installEventFilter(this);
        const Clock::time_point start = Clock::now();
        action();
        const Clock::time_point limit = start + std::chrono::seconds(30);
        while (!painted_ && Clock::now() < limit) QCoreApplication::processEvents(QEventLoop::AllEvents);
        const double ms = Milliseconds(Clock::now() - start);
        widget->removeEventFilter(this);
        if (!painted_) {
            std::fprintf(stderr, "no paint within 30 s\n");
            std::exit(2);
        }
        return ms;
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) painted_ = true;
        return false;
    }

private:
    bool painted_ = false;
};

void Settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

QFont DisplayFont() {
    QFont font("Arial");
    font.setPixelSize(19);
    font.setBold(true);
    return font;
}

}  // namespace

int main(int argc, char** argv) {
    kestrovane::bench::UseOffscreenByDefault();
    QApplication application(argc, argv);
    const int entries = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 9;

    kestrovane::SharedState state;
    std::string text;
    text.reserve(static_cast<size_t>(entries) * 80);
    for (int i = 0; i < entries; ++i) {
        text += "/home/listener/Music/Artist " + std::to_string(i % 997) + "/Album " + std::to_string(i % 89) +
                "/Track " + std::to_string(i) + " - Song Title.mp3\r\n";
    }
    state.Playlist.SetText(std::move(text));

    kestrovane::TKestrovane form(state, kestrovane::bench::BenchServices());
    form.Timer1->stop();
    form.resize(800, 600);
    form.show();
    Settle();

    QWidget bareWindow;
    bareWindow.resize(form.size());
    bareWindow.show();
    Settle();

    PaintClock clock;
    std::vector<double> open, bareOpen, step, bareStep, jump, bareJump, middle, bareMiddle;
    const int middleRow = entries / 2;
    for (int run = 0; run < runs; ++run) {
        // The display, opened afresh.
        form.ListBox4->Clear();
        Settle();
        open.push_back(clock.Time(form.ListBox4->viewport(), [&] { form.DisplayCurrentList1Click(); }));
        Settle();
        QScrollBar* bar = form.ListBox4->verticalScrollBar();
        step.push_back(
            clock.Time(form.ListBox4->viewport(), [&] { bar->triggerAction(QAbstractSlider::SliderSingleStepAdd); }));
        jump.push_back(clock.Time(form.ListBox4->viewport(), [&] { bar->setValue(bar->maximum() / 2); }));
        form.ClosePlayList1Click();
        // Opened with the next entry in the middle of the list.
        state.PlayIndex = middleRow;
        Settle();
        middle.push_back(clock.Time(form.ListBox4->viewport(), [&] { form.DisplayCurrentList1Click(); }));
        form.ClosePlayList1Click();
        state.PlayIndex = 0;

        // The bare view over the same rows.
        auto* view = new QListView(&bareWindow);
        view->setGeometry(8, 16, 777, 417);
        view->setFont(DisplayFont());
        view->setUniformItemSizes(true);
        view->hide();
        BareRows rows(state.Playlist);
        Settle();
        bareOpen.push_back(clock.Time(view->viewport(), [&] {
            view->setModel(&rows);
            view->show();
        }));
        Settle();
        QScrollBar* bareBar = view->verticalScrollBar();
        bareStep.push_back(
            clock.Time(view->viewport(), [&] { bareBar->triggerAction(QAbstractSlider::SliderSingleStepAdd); }));
        bareJump.push_back(clock.Time(view->viewport(), [&] { bareBar->setValue(bareBar->maximum() / 2); }));
        delete view;
        view = new QListView(&bareWindow);
        view->setGeometry(8, 16, 777, 417);
        view->setFont(DisplayFont());
        view->setUniformItemSizes(true);
        view->hide();
        Settle();
        bareMiddle.push_back(clock.Time(view->viewport(), [&] {
            view->setModel(&rows);
            view->show();
            const QModelIndex index = rows.index(middleRow);
            view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
            view->scrollTo(index);
        }));
        delete view;
    }

    struct Figure {
        const char* name;
        double ours;
        double bare;
    };
    const Figure figures[] = {{"open to first paint", Median(open), Median(bareOpen)},
                              {"scroll step", Median(step), Median(bareStep)},
                              {"jump to the middle", Median(jump), Median(bareJump)},
                              {"open at the middle", Median(middle), Median(bareMiddle)}};
    std::printf("entries: %d, runs: %d (medians)\n", entries, runs);
    bool met = true;
    for (const Figure& f : figures) {
        const double ratio = f.ours / f.bare;
        std::printf("%-20s ListBox4 %8.2f ms   bare QListView %8.2f ms   ratio %.2f (target <= 1.5)\n", f.name, f.ours,
                    f.bare, ratio);
        met = met && ratio <= 1.5;
    }
    return met ? 0 : 1;
}
