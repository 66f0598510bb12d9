#include "media/video/core_drawing.h"

#include <mpv/render_gl.h>

#include <qpa/qplatformnativeinterface.h>
#include <QGuiApplication>
#include <QMetaObject>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QSize>
#include <QSurface>
#include <algorithm>
#include <chrono>
#include <mutex>
#include <utility>

#include "media/video/draw_decision.h"
#include "platform/widgets/window_system.h"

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

bool VideoWindow::CoreDrawing::Make(bool current) {
    render = nullptr;
    if (current) {
        mpv_opengl_init_params gl{&CoreDrawing::ProcAddress, nullptr};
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
        if (mpv_render_context_create(&render, mpv, params) < 0) {
            render = nullptr;
        } else {
            mpv_render_context_set_update_callback(render, &CoreDrawing::OnUpdate, this);
        }
    }
    context->doneCurrent();
    return render != nullptr;
}

void VideoWindow::CoreDrawing::Free() {
    Drawn();
    if (render == nullptr) return;
    context->makeCurrent(window->offscreen_.get());
    kept.Free(*context);
    mpv_render_context_free(render);
    render = nullptr;
    context->doneCurrent();
}

void VideoWindow::CoreDrawing::Drawn() {
    std::function<void()> done;
    {
        std::lock_guard lock(window->wakeMutex_);
        done = std::exchange(drawn, {});
    }
    // On the window's thread; dropped if the window goes first.
    if (done) QMetaObject::invokeMethod(window, std::move(done), Qt::QueuedConnection);
}

void VideoWindow::CoreDrawing::Draw() {
    DrawSnapshot now;
    now.renderContext = render != nullptr;
    now.kept = kept.Holds();
    now.keptSize = kept.Size();
    // Whether mpv has handed over a frame not drawn yet (not a request to
    // draw the last one again).
    mpv_render_frame_info frame{};
    now.frameHanded = render != nullptr &&
                      mpv_render_context_get_info(render, {MPV_RENDER_PARAM_NEXT_FRAME_INFO, &frame}) >= 0 &&
                      (frame.flags & MPV_RENDER_FRAME_INFO_PRESENT) != 0 &&
                      (frame.flags & (MPV_RENDER_FRAME_INFO_REDRAW | MPV_RENDER_FRAME_INFO_REPEAT)) == 0;
    DrawAction turn;
    {
        std::lock_guard lock(window->wakeMutex_);
        now.onScreen = mpv == window->shown_;
        now.cue = cue;
        now.warm = warm;
        now.handed = handed;
        now.expected = expected;
        now.held = held;
        turn = DecideTurn(now);
        if (turn.takeCue) cue = false;
        if (turn.warmDone) warm = false;
    }
    if (turn.forgetKept) kept.Leave();
    if (turn.way == DrawWay::kNothing) {
        Drawn();
        return;
    }
    DrawAction action;
    {
        std::lock_guard lock(window->stateMutex_);
        now.exposed = window->exposed_;
        now.pixels = window->pixels_;
        action = DecideDraw(now);
        // The window's surface is drawn into until FrameDrawn: a hide under
        // Wayland, or the native window's going, waits for that.
        if (action.onWindow) window->intoWindow_ = true;
    }
    if (!now.onScreen && action.way == DrawWay::kRender) {
        if (action.leaveKept) kept.Leave();
        // The keeping thread renders it (or passes it over), so that this
        // thread's turns stay the clip's on the screen: a core's first
        // drawings take long (mpv loads its ways to decode on the graphics
        // card, makes its shaders). Meanwhile this thread leaves the core
        // alone. The OpenGL context goes with it.
        context->moveToThread(window->keeper_);
        {
            std::lock_guard lock(window->wakeMutex_);
            keeping = true;
            // Counted now, as the frame is taken: an Expect from now on is
            // for a clip after it.
            if (now.frameHanded) ++handed;
            ++window->keepsAsked_;
            window->toKeep_.push_back({this, now.pixels, action.keep, false});
        }
        window->keepWake_.notify_one();
        Drawn();
        return;
    }
    // Last of all, once the context has let go of the window.
    struct Release {
        VideoWindow* window;
        bool onWindow;
        ~Release() {
            if (onWindow) window->FrameDrawn();
        }
    } release{window, action.onWindow};
    QOpenGLContext& gl = *context;
    if (!gl.makeCurrent(action.onWindow ? static_cast<QSurface*>(window) : window->offscreen_.get())) {
        Drawn();
        return;
    }
    if (action.way == DrawWay::kShowKept) {
        kept.Put(gl);
        gl.swapBuffers(window);
        window->lastDue_ = std::chrono::steady_clock::now().time_since_epoch().count();
        kept.Leave();
        // A frame mpv handed over since (the clip was set going at once)
        // is drawn next, as any other.
        if ((mpv_render_context_update(render) & MPV_RENDER_UPDATE_FRAME) != 0) {
            std::lock_guard asked(window->wakeMutex_);
            pending = true;
        }
        gl.doneCurrent();
        Drawn();
        return;
    }
    if (action.leaveKept) kept.Leave();
    mpv_opengl_fbo fbo{static_cast<int>(gl.defaultFramebufferObject()), now.pixels.width(), now.pixels.height(), 0};
    int flipY = 1;
    int skip = action.skip ? 1 : 0;
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_OPENGL_FBO, &fbo},
        {MPV_RENDER_PARAM_FLIP_Y, &flipY},
        {MPV_RENDER_PARAM_SKIP_RENDERING, &skip},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    // When the frame is due, by mpv's clock: mpv holds the render back
    // until then, yet a frame drawn late is shown late. A frame handed over
    // is the last one put up from now on, due at its time: mpv may tell of
    // the clip's end while its last frame still waits in the render for
    // that time (a WebM clip's, whose length is not known), and the change
    // is reckoned from when that frame is due.
    if (action.fresh && frame.target_time > 0) {
        const auto due =
            std::chrono::steady_clock::now() + std::chrono::microseconds(frame.target_time - mpv_get_time_us(mpv));
        window->lastDue_ = due.time_since_epoch().count();
    }
    mpv_render_context_render(render, params);
    if (action.swap) gl.swapBuffers(window);
    if (action.fresh) {
        auto due = std::chrono::steady_clock::now();
        if (frame.target_time > 0)
            due -= std::chrono::microseconds(std::max<int64_t>(mpv_get_time_us(mpv) - frame.target_time, 0));
        window->lastDue_ = due.time_since_epoch().count();
    }
    // mpv times frames by their swaps; a frame passed over counts as one.
    mpv_render_context_report_swap(render);
    if (now.frameHanded) {
        std::lock_guard lock(window->wakeMutex_);
        ++handed;
    }
    gl.doneCurrent();
    Drawn();
}

void VideoWindow::CoreDrawing::Keep(QSurface* surface, QSize pixels, bool keep) {
    QOpenGLContext& gl = *context;
    if (gl.makeCurrent(surface)) {
        // Straight into the kept picture: no copy of it out of a back buffer.
        // Without one (no framebuffer of its own), the frame is passed over.
        const bool ready = keep && kept.Prepare(gl, pixels);
        mpv_opengl_fbo fbo{static_cast<int>(ready ? kept.Framebuffer() : gl.defaultFramebufferObject()), pixels.width(),
                           pixels.height(), 0};
        // As the window's back buffer is drawn, so that the copy to it at
        // the change is a plain one.
        int flipY = 1;
        int skip = ready ? 0 : 1;
        mpv_render_param params[] = {
            {MPV_RENDER_PARAM_OPENGL_FBO, &fbo},
            {MPV_RENDER_PARAM_FLIP_Y, &flipY},
            {MPV_RENDER_PARAM_SKIP_RENDERING, &skip},
            {MPV_RENDER_PARAM_INVALID, nullptr},
        };
        if (mpv_render_context_render(render, params) >= 0 && ready) kept.Hold(gl);
        // mpv times frames by their swaps; a frame kept or passed over
        // counts as one.
        mpv_render_context_report_swap(render);
        gl.doneCurrent();
    }
    gl.moveToThread(window->drawingThread_);
}

void VideoWindow::CoreDrawing::MakeAside(QSurface* surface, const QSurfaceFormat& format) {
    context = std::make_unique<QOpenGLContext>();
    context->setFormat(format);
    const bool current = context->create() && context->makeCurrent(surface);
    Make(current);
    context->moveToThread(window->drawingThread_);
}

void* VideoWindow::CoreDrawing::ProcAddress(void*, const char* name) {
    QOpenGLContext* current = QOpenGLContext::currentContext();
    return current != nullptr ? reinterpret_cast<void*>(current->getProcAddress(name)) : nullptr;
}

void VideoWindow::CoreDrawing::OnUpdate(void* drawing) {
    auto* waiting = static_cast<CoreDrawing*>(drawing);
    waiting->window->Wake(waiting);
}

}  // namespace kestrovane
