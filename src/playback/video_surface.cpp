#include "playback/video_surface.h"

#include <mpv/render_gl.h>

#include <qpa/qplatformnativeinterface.h>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QWindow>

namespace kestrovane {

namespace {

// The window system's connection, which mpv needs to hand decoded frames
// from the graphics card's video decoder (VA-API) to OpenGL without a copy;
// without it, hwdec=auto-safe finds no way and decodes in software.
void* X11Display() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
    const auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->display() : nullptr;
}

void* WaylandDisplay() {
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) return nullptr;
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    return native != nullptr ? native->nativeResourceForIntegration("wl_display") : nullptr;
}

}  // namespace

VideoSurface::VideoSurface(mpv_handle* mpv, QWidget* host) : QOpenGLWidget(host), mpv_(mpv) {
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
}

VideoSurface::~VideoSurface() {
    QObject::disconnect(contextGone_);
    if (render_ != nullptr) {
        makeCurrent();
        FreeRenderContext();
        doneCurrent();
    }
}

void VideoSurface::Prepare(const QRect& geometry) {
    if (Ready() || window()->windowHandle() == nullptr) return;
    // Qt makes the OpenGL context when the widget is first shown with a size;
    // nothing is painted before the event loop runs, so showing and hiding it
    // at once never shows on screen.
    setGeometry(geometry.isEmpty() ? QRect(0, 0, 16, 16) : geometry);
    show();
    hide();
}

void VideoSurface::initializeGL() {
    FreeRenderContext();
    mpv_opengl_init_params gl{&VideoSurface::ProcAddress, nullptr};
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
    if (mpv_render_context_create(&render_, mpv_, params) < 0) {
        render_ = nullptr;
        return;
    }
    mpv_render_context_set_update_callback(render_, &VideoSurface::OnUpdate, this);
    // The window's re-creation replaces this context: the render context goes
    // with it (it must be freed while its own context is current), and
    // initializeGL makes a new one.
    QObject::disconnect(contextGone_);
    contextGone_ = connect(
        context(), &QOpenGLContext::aboutToBeDestroyed, this,
        [this] {
            makeCurrent();
            FreeRenderContext();
            doneCurrent();
        },
        Qt::DirectConnection);
}

void VideoSurface::paintGL() { Render(); }

void VideoSurface::DrawPendingFrame() {
    if (!framePending_.load() || render_ == nullptr || !isVisible()) return;
    makeCurrent();
    Render();
    doneCurrent();
    update();
}

void VideoSurface::FrameReady() {
    const QWindow* shown = window()->windowHandle();
    if (shown == nullptr || shown->isExposed()) {
        update();
        return;
    }
    // Qt paints nothing while the window is off the screen (minimised), and
    // mpv waits for each frame to be drawn before it shows the next: the clip
    // would crawl. The frame is drawn unseen instead, as mpv's own Qt example
    // does, so the clip keeps its time.
    DrawPendingFrame();
}

void VideoSurface::Render() {
    framePending_ = false;
    if (render_ == nullptr) return;
    const qreal ratio = devicePixelRatioF();
    mpv_opengl_fbo fbo{static_cast<int>(defaultFramebufferObject()), static_cast<int>(width() * ratio),
                       static_cast<int>(height() * ratio), 0};
    int flipY = 1;
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_OPENGL_FBO, &fbo},
        {MPV_RENDER_PARAM_FLIP_Y, &flipY},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    mpv_render_context_render(render_, params);
}

void VideoSurface::FreeRenderContext() {
    if (render_ == nullptr) return;
    // No update callback runs once this returns.
    mpv_render_context_free(render_);
    render_ = nullptr;
}

void* VideoSurface::ProcAddress(void*, const char* name) {
    QOpenGLContext* current = QOpenGLContext::currentContext();
    return current != nullptr ? reinterpret_cast<void*>(current->getProcAddress(name)) : nullptr;
}

void VideoSurface::OnUpdate(void* self) {
    // mpv's thread: only ask the widget's own thread to paint.
    auto* surface = static_cast<VideoSurface*>(self);
    surface->framePending_ = true;
    QMetaObject::invokeMethod(
        surface, [surface] { surface->FrameReady(); }, Qt::QueuedConnection);
}

}  // namespace kestrovane
