// The monitor the window stands on: chosen from Monitor1's list (and kept in
// the settings as Screen=NAME), or named on the command line for one start.
// While the chosen monitor is not connected the window stands on the
// primary one; it goes back when the monitor returns.

#include <QAction>
#include <QActionGroup>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QTimer>
#include <utility>

#include "app/form_log.h"
#include "app/kestrovane.h"
#include "platform/widgets/screens.h"
#include "settings/settings_file.h"

namespace kestrovane {

namespace {

// The settings' name of the chosen monitor.
constexpr const char* kScreenOption = "Screen";

}  // namespace

void TKestrovane::SetMonitorOfThisStart(const std::string& name) { monitorOfThisStart_ = name; }

void TKestrovane::ReadChosenMonitor() {
    S.Monitor = monitorOfThisStart_.empty() ? NamedOption(S.Settings, kScreenOption) : monitorOfThisStart_;
    qCInfo(LogForm, "monitor: %s", S.Monitor.empty() ? "the window system's choice" : S.Monitor.c_str());
    // Before anything is measured on the screen (the splash lines).
    PlaceOnChosenMonitor(false);
    Monitor1Popup();
}

void TKestrovane::PlaceOnChosenMonitor(bool goingFullScreen) {
    if (S.Monitor.empty()) return;
    if (QScreen* screen = ScreenFor(S.Monitor)) MoveToScreen(*this, *screen, goingFullScreen);
}

void TKestrovane::Monitor1Popup() {
    qDeleteAll(Monitor1->findChildren<QActionGroup*>(Qt::FindDirectChildrenOnly));
    Monitor1->clear();
    auto* group = new QActionGroup(Monitor1);
    const QScreen* chosen = ScreenNamed(S.Monitor);
    for (const QScreen* screen : QGuiApplication::screens()) {
        QAction* action = Monitor1->addAction(QString::fromStdString(ScreenCaption(*screen)));
        action->setData(screen->name());
        action->setCheckable(true);
        action->setChecked(screen == chosen);
        group->addAction(action);
    }
    if (!S.Monitor.empty() && chosen == nullptr) {
        // The choice stands while its monitor is away: shown, not to be clicked.
        QAction* away = Monitor1->addAction(QString::fromStdString(S.Monitor + " (not connected)"));
        away->setCheckable(true);
        away->setChecked(true);
        away->setEnabled(false);
        group->addAction(away);
    }
}

void TKestrovane::Monitor1ItemClick() {
    const std::string name = std::exchange(monitorClicked_, std::string());
    // The item clicked is checked already. A monitor that went while the
    // menu was open is not chosen; the list is made again once the menu is
    // done with its item.
    if (ScreenNamed(name) == nullptr) {
        QTimer::singleShot(0, this, [this] { Guarded(&TKestrovane::Monitor1Popup); });
        return;
    }
    qCInfo(LogForm, "monitor chosen: %s", name.c_str());
    S.Monitor = name;
    if (borderlessLayout_) {
        ApplyBorderlessLayout();
    } else {
        ApplyBorderedLayout();
    }
    SetNamedOption(S.Settings, kScreenOption, name);
    SaveSettings(S.Settings, S.HomeDir);
}

void TKestrovane::MonitorsChanged() {
    qCInfo(LogForm, "monitors now: %s", ScreenNames().c_str());
    Monitor1Popup();
    if (S.Monitor.empty()) return;
    // The layout again, on the chosen monitor, or on the primary one while
    // it is away (where the window system may have left the window at any
    // size).
    if (borderlessLayout_) {
        ApplyBorderlessLayout();
    } else {
        ApplyBorderedLayout();
    }
}

void TKestrovane::ConnectMonitorEvents() {
    On(Monitor1, &QMenu::aboutToShow, &TKestrovane::Monitor1Popup);
    connect(Monitor1, &QMenu::triggered, this, [this](QAction* action) {
        monitorClicked_ = action->data().toString().toStdString();
        Guarded(&TKestrovane::Monitor1ItemClick);
    });
    On(new ScreenWatch(this), &ScreenWatch::Changed, &TKestrovane::MonitorsChanged);
    Monitor1Popup();
}

}  // namespace kestrovane
