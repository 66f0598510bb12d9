#include "media/video_window.h"

#include <mpv/render_gl.h>

#include <qpa/qplatformnativeinterface.h>
#include <QEvent>
#include <QExposeEvent>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QPlatformSurfaceEvent>
#include <QPointer>
#include <QRegion>
#include <QResizeEvent>
#include <QWindow>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/window_system.h"

namespace kestrovane {

namespace {

// The window system's connection, which mpv needs to hand decoded frames
// from the graphics card's video decoder (VA-API) to OpenGL without a copy;
// without it, hwdec=auto-safe finds no way and decodes in software.
void* X11Display() {
    if (!OnX11()) return nullptr;
    const auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->display() : nullptr;
}

void* WaylandDisplay() {
    if (!OnWayland()) return nullptr;
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    return native != nullptr ? native->nativeResourceForIntegration("wl_display") : nullptr;
}

}  // namespace

VideoWindow::VideoWindow(mpv_handle* mpv) : mpv_(mpv) {
    setSurfaceType(QWindow::OpenGLSurface);
    setFlags(Qt::Widget | Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus);
    PassInputThrough();
}

VideoWindow::~VideoWindow() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard lock(handshake_->mutex);
        if (!handshake_->setUp) {
            // The driver has not answered the drawing thread's set-up
            // yet, and may never: the thread is left to itself with
            // what it uses (its offscreen surface), so that neither the
            // window nor the exit waits for it.
            handshake_->abandoned = true;
            thread_.detach();
            (void)offscreen_.release();
            return;
        }
    }
    {
        std::lock_guard lock(wakeMutex_);
        quit_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void VideoWindow::Conceal() {
    std::lock_guard lock(surfaceMutex_);
    exposed_ = false;
}

void VideoWindow::Prepare(QWindow* topLevel) {
    if (thread_.joinable()) return;
    topLevel_ = topLevel;
    if (topLevel_ != nullptr) topLevel_->installEventFilter(this);
    create();
    offscreen_ = std::make_unique<QOffscreenSurface>();
    offscreen_->setFormat(requestedFormat());
    offscreen_->create();
    Track();
    std::unique_lock lock(wakeMutex_);
    thread_ = std::thread([this, handshake = handshake_, format = requestedFormat(), offscreen = offscreen_.get()] {
        QOpenGLContext context;
        context.setFormat(format);
        const bool current = context.create() && context.makeCurrent(offscreen);
        {
            std::lock_guard answered(handshake->mutex);
            // The window gave up on the driver and went: nothing of it
            // may be touched.
            if (handshake->abandoned) return;
            handshake->setUp = true;
        }
        Run(context, current);
    });
    // Bounded: a driver that never answers leaves the clip without its
    // picture, not the window frozen.
    made_.wait_for(lock, std::chrono::seconds(5), [this] { return started_; });
}

void VideoWindow::exposeEvent(QExposeEvent*) {
    PassInputThrough();
    Track();
    Wake();
}

void VideoWindow::resizeEvent(QResizeEvent*) { Track(); }

void VideoWindow::showEvent(QShowEvent*) {
    Track();
    Wake();
}

void VideoWindow::hideEvent(QHideEvent*) { Track(); }

bool VideoWindow::event(QEvent* event) {
    if (event->type() == QEvent::PlatformSurface) {
        // The native window is about to go (the display window is being
        // re-created): no frame is drawn into it from now on. Each frame
        // lets go of the window when drawn, so none holds it here.
        std::lock_guard lock(surfaceMutex_);
        surfaceUp_ =
            static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() == QPlatformSurfaceEvent::SurfaceCreated;
        exposed_ = surfaceUp_ && Shown();
    }
    return QWindow::event(event);
}

bool VideoWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == topLevel_ && event->type() == QEvent::Expose) {
        Track();
        Wake();
    }
    return QWindow::eventFilter(watched, event);
}

// Qt's Wayland plugin does not hand Qt::WindowTransparentForInput on to
// the compositor, and a Wayland sub-surface takes every click within it:
// the form's right click would land on the video. An input region wholly
// outside the window leaves it none (an empty mask would mean the whole
// window). Under X11 a mask would clip the picture, and the flag works.
void VideoWindow::PassInputThrough() {
    if (OnWayland()) setMask(QRegion(-2, -2, 1, 1));
}

// Whether a frame drawn now can be seen. Under Wayland this window is a
// sub-surface of the one it stands in, and Qt's word on its exposure
// cannot be taken: Qt before 6.7 tells a sub-surface of its window's
// first exposure only if it was shown after it (one shown before stays
// unexposed for good), and takes a sub-surface whose frame callback came
// late (a loaded machine, a slow software renderer) to be unexposed until
// the next one comes, which no frame asks for while none is drawn. It can
// be seen when it is shown and the window it stands in is exposed.
bool VideoWindow::Shown() const {
    if (!OnWayland()) return isExposed();
    return isVisible() && topLevel_ != nullptr && topLevel_->isExposed();
}

// What the drawing thread may know of the window, taken on the window's
// thread.
void VideoWindow::Track() {
    std::lock_guard lock(surfaceMutex_);
    exposed_ = surfaceUp_ && Shown();
    const qreal ratio = devicePixelRatio();
    pixels_ = QSize(static_cast<int>(width() * ratio), static_cast<int>(height() * ratio));
}

// Never waits for a frame being drawn: mpv calls it from its own threads.
void VideoWindow::Wake() {
    {
        std::lock_guard lock(wakeMutex_);
        pending_ = true;
    }
    wake_.notify_one();
}

// The drawing thread, once the driver has made context current (or
// failed to) on the offscreen surface.
void VideoWindow::Run(QOpenGLContext& context, bool current) {
    mpv_render_context* render = current ? CreateRenderContext() : nullptr;
    context.doneCurrent();
    {
        std::lock_guard lock(wakeMutex_);
        started_ = true;
        ready_ = render != nullptr;
    }
    made_.notify_one();
    if (render == nullptr) return;

    for (;;) {
        {
            std::unique_lock wait(wakeMutex_);
            wake_.wait(wait, [this] { return pending_ || quit_; });
            if (quit_) break;
            pending_ = false;
        }
        // The window is not re-created while a frame is drawn into it.
        std::lock_guard lock(surfaceMutex_);
        const bool shown = exposed_ && !pixels_.isEmpty();
        if (!context.makeCurrent(shown ? static_cast<QSurface*>(this) : offscreen_.get())) continue;
        mpv_opengl_fbo fbo{static_cast<int>(context.defaultFramebufferObject()), pixels_.width(), pixels_.height(), 0};
        int flipY = 1;
        int skip = shown ? 0 : 1;
        mpv_render_param params[] = {
            {MPV_RENDER_PARAM_OPENGL_FBO, &fbo},
            {MPV_RENDER_PARAM_FLIP_Y, &flipY},
            {MPV_RENDER_PARAM_SKIP_RENDERING, &skip},
            {MPV_RENDER_PARAM_INVALID, nullptr},
        };
        mpv_render_context_render(render, params);
        if (shown) context.swapBuffers(this);
        // mpv times frames by their swaps; a frame passed over counts as one.
        mpv_render_context_report_swap(render);
        context.doneCurrent();
    }
    // The render context goes while its OpenGL context is current.
    context.makeCurrent(offscreen_.get());
    mpv_render_context_free(render);
    context.doneCurrent();
}

mpv_render_context* VideoWindow::CreateRenderContext() {
    mpv_opengl_init_params gl{&VideoWindow::ProcAddress, nullptr};
    int advanced = 0;
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_OPENGL)},
        {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &gl},
        {MPV_RENDER_PARAM_ADVANCED_CONTROL, &advanced},
        {MPV_RENDER_PARAM_INVALID, nullptr},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    // At most one of the two: Qt runs on one window system.
    if (void* x11 = X11Display()) {
        params[3] = {MPV_RENDER_PARAM_X11_DISPLAY, x11};
    } else if (void* wayland = WaylandDisplay()) {
        params[3] = {MPV_RENDER_PARAM_WL_DISPLAY, wayland};
    }
    mpv_render_context* render = nullptr;
    if (mpv_render_context_create(&render, mpv_, params) < 0) return nullptr;
    mpv_render_context_set_update_callback(render, &VideoWindow::OnUpdate, this);
    return render;
}

void* VideoWindow::ProcAddress(void*, const char* name) {
    QOpenGLContext* current = QOpenGLContext::currentContext();
    return current != nullptr ? reinterpret_cast<void*>(current->getProcAddress(name)) : nullptr;
}

// mpv's thread: a frame (or a change) waits to be drawn.
void VideoWindow::OnUpdate(void* self) { static_cast<VideoWindow*>(self)->Wake(); }

}  // namespace kestrovane
