// The form itself: its two window layouts, closing, and the frame's events.

#include <QScreen>
#include <QWindow>

#include "app/form_log.h"
#include "app/kestrovane.h"
#include "platform/widgets/desktop_panels.h"
#include "platform/widgets/screens.h"

namespace kestrovane {

namespace {

// The frame is changed on the window as it stands, without re-creating it:
// the window keeps its state (maximised, full screen) and the video surface
// its drawing context.
void SetFrameless(QWidget& form, bool frameless) {
    Qt::WindowFlags flags = form.windowFlags();
    if (flags.testFlag(Qt::FramelessWindowHint) == frameless) return;
    flags.setFlag(Qt::FramelessWindowHint, frameless);
    form.overrideWindowFlags(flags);
    if (QWindow* window = form.windowHandle()) window->setFlags(flags);
}

}  // namespace

void TKestrovane::FindTaskbar() {
    panels_ = findPanels_();
    S.TaskbarWnd = panels_.get();
}

void TKestrovane::ApplyBorderlessLayout() {
    qCDebug(LogForm, "borderless layout%s", S.TaskbarWnd != nullptr ? ", covering the panels" : "");
    borderlessLayout_ = true;
    PlaceOnChosenMonitor(true);
    if (S.TaskbarWnd != nullptr) S.TaskbarWnd->Hide(*this);
    // Left, top and width stay those of the work area; the height becomes
    // the screen's. The frame goes first, so the window's place is not
    // shifted by the frame it loses.
    SetFrameless(*this, true);
    QScreen* screen = ScreenOf(*this);
    const QRect work = screen->availableGeometry();
    if (S.TaskbarWnd == nullptr) {
        setWindowState(windowState() & ~(Qt::WindowMaximized | Qt::WindowFullScreen));
        setGeometry(work.left(), work.top(), work.width(), screen->geometry().height());
    }
}

void TKestrovane::ApplyBorderedLayout() {
    qCDebug(LogForm, "bordered layout");
    borderlessLayout_ = false;
    PlaceOnChosenMonitor(false);
    SetFrameless(*this, false);
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
    if (S.TaskbarWnd != nullptr) S.TaskbarWnd->Show(*this);
}

void TKestrovane::FormClose() {
    if (S.TaskbarWnd != nullptr) S.TaskbarWnd->Show(*this);
}

void TKestrovane::Exit1Click() { close(); }

void TKestrovane::ConnectFrameEvents() { On(Exit1, &QAction::triggered, &TKestrovane::Exit1Click); }

}  // namespace kestrovane
