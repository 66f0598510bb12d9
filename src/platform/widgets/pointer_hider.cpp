#include "platform/widgets/pointer_hider.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QMouseEvent>

namespace kestrovane {

PointerHider::PointerHider() {
    timer_.setSingleShot(true);
    timer_.setInterval(kDelayMs);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { Hide(); });
}

PointerHider::~PointerHider() { Watch(nullptr); }

void PointerHider::Watch(QWidget* window) {
    if (window == window_) return;
    if (window_) {
        timer_.stop();
        Show();
        window_->setMouseTracking(tracked_);
        qApp->removeEventFilter(this);
    }
    window_ = window;
    if (!window_) return;
    // Movements over the window itself reach it only while it tracks the
    // mouse; every other movement and press is seen on its way through the
    // application.
    tracked_ = window_->hasMouseTracking();
    window_->setMouseTracking(true);
    qApp->installEventFilter(this);
    pointer_ = QCursor::pos();
    timer_.start();
}

bool PointerHider::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseMove:
        case QEvent::MouseButtonPress:
            pointer_ = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
            Show();
            timer_.start();
            break;
        case QEvent::Show:
            // A menu or another window opening: the pointer is wanted there.
            if (auto* widget = qobject_cast<QWidget*>(watched);
                widget != nullptr && widget->isWindow() && widget != window_.data()) {
                Show();
                timer_.start();
            }
            break;
        default: break;
    }
    return false;
}

void PointerHider::Hide() {
    if (!window_ || hidden_ || QApplication::activePopupWidget() != nullptr) return;
    // Only over the picture itself: not over a panel or a list laid over it
    // (the video is transparent to the mouse, so childAt never finds it).
    const QPoint local = window_->mapFromGlobal(pointer_);
    if (!window_->rect().contains(local) || window_->childAt(local) != nullptr) return;
    hidden_ = true;
    window_->setCursor(Qt::BlankCursor);
}

void PointerHider::Show() {
    if (!hidden_) return;
    hidden_ = false;
    if (window_) window_->unsetCursor();
}

}  // namespace kestrovane
