#include "platform/widgets/screens.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPoint>
#include <QScreen>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include "platform/widgets/window_system.h"

namespace kestrovane {

namespace {

// The most a compositor's frame takes beside a maximised window, on one side
// and in all above and below it; more spare room is no frame but a window
// that does not fill the work area.
constexpr int kMostSideBorder = 16;
constexpr int kMostFrameHeight = 96;

// Brings a Wayland window that left full screen for a move back to full
// screen, on the output its QWindow now names, once the compositor has
// taken it out: Qt asks the compositor only for a change from the state it
// last applied, so asking before that (a layout applied just after the
// move) asks nothing. Asked through the QWindow, which passes on what it is
// given even when the widget holds that state already. Gone with the
// window, or once the compositor has answered; a framed layout chosen
// meanwhile stands.
class FullScreenAgain : public QObject {
public:
    explicit FullScreenAgain(QWidget& window) : QObject(&window), window_(window) {
        window.windowHandle()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::WindowStateChange) return false;
        auto* handle = qobject_cast<QWindow*>(watched);
        if (handle == nullptr || handle->windowStates().testFlag(Qt::WindowFullScreen)) return false;
        const Qt::WindowStates wanted = window_.windowState();
        if (wanted.testFlag(Qt::WindowFullScreen)) handle->setWindowStates(wanted & ~Qt::WindowActive);
        watched->removeEventFilter(this);
        deleteLater();
        return false;
    }

private:
    QWidget& window_;
};

// Where a window of its normal size stands on screen by itself: centred in
// the work area, no larger than it.
QRect CentredIn(const QScreen& screen, const QWidget& window) {
    const QRect area = screen.availableGeometry();
    QSize size = window.normalGeometry().size();
    if (size.isEmpty()) size = window.size();
    if (size.isEmpty()) size = area.size() / 2;
    size = size.boundedTo(area.size());
    return QRect(area.topLeft() + QPoint((area.width() - size.width()) / 2, (area.height() - size.height()) / 2), size);
}

}  // namespace

QScreen* ScreenOf(const QWidget& window) {
    QScreen* screen = window.screen();
    return screen != nullptr ? screen : QGuiApplication::primaryScreen();
}

QPoint ScreenCentre(const QWidget& window) {
    const QScreen* screen = ScreenOf(window);
    if (screen == nullptr) return QPoint(0, 0);
    const QRect area = screen->geometry();
    return area.topLeft() + QPoint(area.width() / 2, area.height() / 2);
}

QPoint InferInsideOrigin(const WindowPlacement& placement) {
    if (placement.fullScreen) return placement.screen.topLeft();
    const QRect& area = placement.area;
    const QMargins& frame = placement.frame;
    const QSize outer = placement.inside.grownBy(frame);
    const int spareWidth = area.width() - outer.width();
    const int spareHeight = area.height() - outer.height();
    const bool fills =
        spareWidth >= 0 && spareHeight >= 0 && spareWidth <= 2 * kMostSideBorder && spareHeight <= kMostFrameHeight;
    if (fills && frame.isNull()) {
        // The compositor's frame: its sides and foot alike, the rest above.
        const int side = spareWidth / 2;
        return area.topLeft() + QPoint(side, spareHeight - side);
    }
    const QPoint offset = fills ? QPoint(0, 0) : QPoint(spareWidth / 2, spareHeight / 2);
    return area.topLeft() + offset + QPoint(frame.left(), frame.top());
}

QPoint PopupAtScreenCentre(const QWidget& window) {
    if (!OnWayland()) return ScreenCentre(window);
    const QScreen* screen = ScreenOf(window);
    const QWidget* top = window.window();
    if (screen == nullptr || top == nullptr) return ScreenCentre(window);
    WindowPlacement placement;
    placement.screen = screen->geometry();
    placement.area = screen->availableGeometry();
    placement.inside = top->size();
    const QWindow* handle = top->windowHandle();
    if (handle != nullptr) placement.frame = handle->frameMargins();
    placement.fullScreen = top->isFullScreen();
    const QPoint inside = ScreenCentre(window) - InferInsideOrigin(placement);
    return top->mapToGlobal(inside);
}

QScreen* ScreenNamed(const std::string& name) {
    if (name.empty()) return nullptr;
    const QString wanted = QString::fromStdString(name);
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen->name() == wanted) return screen;
    }
    return nullptr;
}

QScreen* ScreenFor(const std::string& wanted) {
    if (QScreen* named = ScreenNamed(wanted)) return named;
    return QGuiApplication::primaryScreen();
}

std::string ScreenCaption(const QScreen& screen) {
    const QString maker = screen.manufacturer().trimmed();
    const QString model = screen.model().trimmed();
    QString details;
    if (!maker.isEmpty() && !model.startsWith(maker)) details = maker;
    if (!model.isEmpty()) details += (details.isEmpty() ? "" : " ") + model;
    // Some window systems tell the name again as the model.
    if (details == screen.name()) details.clear();
    const QSize size = screen.size();
    details += QString("%1%2 x %3").arg(details.isEmpty() ? "" : ", ").arg(size.width()).arg(size.height());
    return QString("%1 (%2)").arg(screen.name(), details).toStdString();
}

std::string ScreenNames() {
    QStringList names;
    for (const QScreen* screen : QGuiApplication::screens()) names << screen->name();
    return names.join(", ").toStdString();
}

void MoveToScreen(QWidget& window, QScreen& screen, bool goingFullScreen) {
    const Qt::WindowStates states = window.windowState();
    if (!window.isVisible()) {
        // Opens there: Qt's X11 window takes the screen its place is on, and
        // a Wayland one names it when it asks for full screen. Setting the
        // place may clear a maximised state, which comes back.
        window.setScreen(&screen);
        if (!screen.geometry().contains(window.geometry().center())) {
            window.setGeometry(CentredIn(screen, window));
        }
        window.setWindowState(states);
        return;
    }
    if (OnWayland()) {
        const bool fullScreen = states.testFlag(Qt::WindowFullScreen);
        if (window.screen() == &screen || (!fullScreen && !goingFullScreen)) return;
        if (!fullScreen) {
            window.setScreen(&screen);
            return;
        }
        window.setWindowState(states & ~Qt::WindowFullScreen);
        window.setScreen(&screen);
        new FullScreenAgain(window);
        return;
    }
    if (window.screen() == &screen && screen.geometry().contains(window.geometry().center())) return;
    // The window manager fills the monitor the window stands on when it
    // maximises it or makes it full screen: the window leaves that state,
    // moves, and takes it again there.
    const Qt::WindowStates filling = Qt::WindowMaximized | Qt::WindowFullScreen;
    if (states & filling) window.setWindowState(states & ~filling);
    window.setScreen(&screen);
    window.setGeometry(CentredIn(screen, window));
    if (states & filling) window.setWindowState(states);
}

ScreenWatch::ScreenWatch(QObject* parent) : QObject(parent) {
    connect(qApp, &QGuiApplication::screenAdded, this, &ScreenWatch::Schedule);
    connect(qApp, &QGuiApplication::screenRemoved, this, &ScreenWatch::Schedule);
    connect(qApp, &QGuiApplication::primaryScreenChanged, this, &ScreenWatch::Schedule);
}

void ScreenWatch::Schedule() {
    if (scheduled_) return;
    scheduled_ = true;
    // After the window system's events of this change, and Qt's moves of
    // the windows of a monitor that went.
    QTimer::singleShot(0, this, [this] {
        scheduled_ = false;
        emit Changed();
    });
}

}  // namespace kestrovane
