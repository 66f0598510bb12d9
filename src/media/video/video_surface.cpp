#include "media/video/video_surface.h"

#include <QEvent>
#include <QRect>
#include <QResizeEvent>
#include <QWindow>
#include <functional>
#include <utility>

#include "media/video/video_window.h"
#include "platform/widgets/window_system.h"

namespace kestrovane {

VideoSurface::VideoSurface(QWidget* host)
    : QWidget(host), window_(new VideoWindow), container_(QWidget::createWindowContainer(window_, this)) {
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    container_->setFocusPolicy(Qt::NoFocus);
    container_->setAttribute(Qt::WA_TransparentForMouseEvents);
    container_->installEventFilter(this);
    hide();
}

VideoSurface::~VideoSurface() = default;

bool VideoSurface::Ready() const { return window_->Ready(); }

void VideoSurface::Prepare(const QRect& geometry, mpv_handle* mpv) {
    if (Ready() || window()->windowHandle() == nullptr) return;
    setGeometry(geometry.isEmpty() ? QRect(0, 0, 16, 16) : geometry);
    // The video's native window stands below its siblings only if they have
    // native windows of their own.
    for (QObject* child : parentWidget()->children()) {
        auto* sibling = qobject_cast<QWidget*>(child);
        if (sibling != nullptr && !sibling->isWindow()) sibling->winId();
    }
    lower();
    window_->Prepare(window()->windowHandle(), mpv);
}

bool VideoSurface::Attach(mpv_handle* mpv) { return window_->Attach(mpv); }

bool VideoSurface::Detach(mpv_handle* mpv) { return window_->Detach(mpv); }

void VideoSurface::Forsake(mpv_handle* mpv) { window_->Forsake(mpv); }

void VideoSurface::DetachThen(mpv_handle* mpv, std::function<void()> done) {
    window_->DetachThen(mpv, std::move(done));
}

void VideoSurface::ShowCore(mpv_handle* mpv, std::function<void()> drawn, bool kept) {
    window_->Show(mpv, std::move(drawn), kept);
}

void VideoSurface::Expect(mpv_handle* mpv) { window_->Expect(mpv); }

void VideoSurface::Warm(mpv_handle* mpv) { window_->Warm(mpv); }

void VideoSurface::Hold(mpv_handle* mpv, bool held) { window_->Hold(mpv, held); }

std::chrono::steady_clock::time_point VideoSurface::LastFrameDue() const { return window_->LastFrameDue(); }

// The container hides the video's window when it handles this event: the
// drawing stops before, and no frame under way is waited for. Under X11 the
// window hidden keeps its surface, and a frame ends in it unseen. Under
// Wayland the surface goes with the hide: while a frame is drawn into it the
// container does not hide it, and it is hidden once that frame is drawn
// (unless it was shown again meanwhile).
bool VideoSurface::eventFilter(QObject* watched, QEvent* event) {
    if (watched != container_) return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::Hide || event->type() == QEvent::HideToParent) {
        const bool wayland = OnWayland();
        std::function<void()> hideOnceDrawn;
        if (wayland) {
            hideOnceDrawn = [this] {
                if (!container_->isVisible()) window_->hide();
            };
        }
        if (window_->Conceal(std::move(hideOnceDrawn)) && wayland) return true;
    } else if (event->type() == QEvent::Show || event->type() == QEvent::ShowToParent) {
        window_->Reveal();
    }
    return QWidget::eventFilter(watched, event);
}

void VideoSurface::resizeEvent(QResizeEvent* event) { container_->setGeometry(QRect(QPoint(0, 0), event->size())); }

}  // namespace kestrovane
