#include "media/video/video_window.h"

#include <mpv/render_gl.h>

#include <qpa/qplatformnativeinterface.h>
#include <QEvent>
#include <QExposeEvent>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QPlatformSurfaceEvent>
#include <QPointer>
#include <QRegion>
#include <QResizeEvent>
#include <QWindow>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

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

VideoWindow::VideoWindow() {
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
    // The drawing thread has freed every render context as it ended: the
    // cores it was still to let go of are free to go.
    for (const Change& change : changes_) {
        if (change.detached) change.detached();
    }
}

void VideoWindow::Conceal() {
    {
        std::lock_guard lock(stateMutex_);
        exposed_ = false;
    }
    // No frame is drawn into it from now on; one being drawn is waited for.
    std::lock_guard drawing(surfaceMutex_);
}

void VideoWindow::Prepare(QWindow* topLevel, mpv_handle* mpv) {
    if (thread_.joinable()) return;
    topLevel_ = topLevel;
    if (topLevel_ != nullptr) topLevel_->installEventFilter(this);
    create();
    offscreen_ = std::make_unique<QOffscreenSurface>();
    offscreen_->setFormat(requestedFormat());
    offscreen_->create();
    Track();
    format_ = requestedFormat();
    std::unique_lock lock(wakeMutex_);
    auto first = std::make_unique<Deck>();
    first->window = this;
    first->mpv = mpv;
    decks_.push_back(std::move(first));
    shown_ = mpv;
    thread_ = std::thread([this, handshake = handshake_, format = format_, offscreen = offscreen_.get()] {
        auto context = std::make_unique<QOpenGLContext>();
        context->setFormat(format);
        const bool current = context->create() && context->makeCurrent(offscreen);
        {
            std::lock_guard answered(handshake->mutex);
            // The window gave up on the driver and went: nothing of it
            // may be touched.
            if (handshake->abandoned) return;
            handshake->setUp = true;
        }
        Run(std::move(context), current);
    });
    // Bounded: a driver that never answers leaves the clip without its
    // picture, not the window frozen.
    made_.wait_for(lock, std::chrono::seconds(5), [this] { return started_; });
}

void VideoWindow::Expect(mpv_handle* mpv) {
    std::lock_guard lock(wakeMutex_);
    for (auto& deck : decks_) {
        if (deck->mpv == mpv) deck->expected = deck->handed;
    }
}

void VideoWindow::Warm(mpv_handle* mpv) {
    {
        std::lock_guard lock(wakeMutex_);
        for (auto& deck : decks_) {
            if (deck->mpv != mpv) continue;
            deck->warm = true;
            deck->pending = true;
        }
    }
    wake_.notify_one();
}

void VideoWindow::Hold(mpv_handle* mpv, bool held) {
    {
        std::lock_guard lock(wakeMutex_);
        for (auto& deck : decks_) {
            if (deck->mpv == mpv) deck->held = held;
        }
    }
    // Frames that waited are passed over now.
    if (!held) Wake(nullptr);
}

bool VideoWindow::Attach(mpv_handle* mpv) { return ready_ && Ask(mpv, true); }

bool VideoWindow::Detach(mpv_handle* mpv) {
    if (!thread_.joinable()) return true;
    {
        std::lock_guard lock(handshake_->mutex);
        if (!handshake_->setUp) return false;
    }
    return Ask(mpv, false);
}

void VideoWindow::DetachThen(mpv_handle* mpv, std::function<void()> done) {
    if (!thread_.joinable()) {
        done();
        return;
    }
    std::lock_guard lock(wakeMutex_);
    changes_.push_back({mpv, false, std::move(done), false});
    ++asked_;
    wake_.notify_one();
}

void VideoWindow::Forsake(mpv_handle* mpv) {
    if (!thread_.joinable()) return;
    std::lock_guard lock(wakeMutex_);
    changes_.push_back({mpv, false, {}, true});
    ++asked_;
    wake_.notify_one();
}

bool VideoWindow::Ask(mpv_handle* mpv, bool attach) {
    std::unique_lock lock(wakeMutex_);
    changes_.push_back({mpv, attach, {}, false});
    const uint64_t mine = ++asked_;
    wake_.notify_one();
    // The driver has answered once already: a context more, or one less,
    // takes it a moment.
    if (!made_.wait_for(lock, std::chrono::seconds(5), [this, mine] { return done_ >= mine; })) return false;
    const bool attached = std::any_of(decks_.begin(), decks_.end(),
                                      [mpv](const auto& deck) { return deck->mpv == mpv && deck->render != nullptr; });
    return attached == attach;
}

void VideoWindow::Show(mpv_handle* mpv, std::function<void()> drawn, bool kept) {
    {
        std::lock_guard lock(wakeMutex_);
        shown_ = mpv;
        // Its frame at hand is drawn now, with no new one asked of mpv.
        for (auto& deck : decks_) {
            if (deck->mpv != mpv) continue;
            deck->pending = true;
            // A picture asked to be kept and not drawn yet is not the one
            // kept; the frame at hand is drawn instead.
            deck->cue = kept && !deck->warm;
            deck->warm = false;
            deck->held = false;
            deck->drawn = std::exchange(drawn, {});
        }
    }
    wake_.notify_one();
    if (drawn) QMetaObject::invokeMethod(this, std::move(drawn), Qt::QueuedConnection);
}

void VideoWindow::exposeEvent(QExposeEvent*) {
    PassInputThrough();
    Track();
    Wake(nullptr);
}

void VideoWindow::resizeEvent(QResizeEvent*) { Track(); }

void VideoWindow::showEvent(QShowEvent*) {
    Track();
    Wake(nullptr);
}

void VideoWindow::hideEvent(QHideEvent*) { Track(); }

bool VideoWindow::event(QEvent* event) {
    if (event->type() == QEvent::PlatformSurface) {
        // The native window is about to go (the display window is being
        // re-created): no frame is drawn into it from now on, and one being
        // drawn is waited for (each lets go of the window once drawn).
        {
            std::lock_guard lock(stateMutex_);
            surfaceUp_ =
                static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() == QPlatformSurfaceEvent::SurfaceCreated;
            exposed_ = surfaceUp_ && Shown();
        }
        std::lock_guard drawing(surfaceMutex_);
    }
    return QWindow::event(event);
}

bool VideoWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == topLevel_ && event->type() == QEvent::Expose) {
        Track();
        Wake(nullptr);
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
// thread. It never waits for a frame being drawn: mpv holds each render
// back until its frame is due, and a drawing thread that draws frame after
// frame would keep the window's thread from its events.
void VideoWindow::Track() {
    std::lock_guard lock(stateMutex_);
    exposed_ = surfaceUp_ && Shown();
    const qreal ratio = devicePixelRatio();
    pixels_ = QSize(static_cast<int>(width() * ratio), static_cast<int>(height() * ratio));
}

// Never waits for a frame being drawn: mpv calls it from its own threads.
void VideoWindow::Wake(Deck* deck) {
    {
        std::lock_guard lock(wakeMutex_);
        if (deck != nullptr) {
            deck->pending = true;
        } else {
            for (auto& each : decks_) each->pending = true;
        }
    }
    wake_.notify_one();
}

// The drawing thread, once the driver has made the first context current
// (or failed to) on the offscreen surface.
void VideoWindow::Run(std::unique_ptr<QOpenGLContext> first, bool current) {
    Deck* deck = decks_.front().get();
    deck->context = std::move(first);
    const bool made = Make(*deck, current);
    {
        std::lock_guard lock(wakeMutex_);
        started_ = true;
        ready_ = made;
    }
    made_.notify_all();
    if (!made) {
        deck->context.reset();
        return;
    }

    for (;;) {
        std::vector<Change> changes;
        std::vector<Deck*> due;
        {
            std::unique_lock wait(wakeMutex_);
            wake_.wait(wait, [this] {
                return quit_ || !changes_.empty() ||
                       std::any_of(decks_.begin(), decks_.end(), [](const auto& each) { return each->pending; });
            });
            if (quit_) break;
            changes.swap(changes_);
            for (auto& each : decks_) {
                if (std::exchange(each->pending, false)) due.push_back(each.get());
            }
        }
        for (const Change& change : changes) {
            if (change.attach) {
                auto added = std::make_unique<Deck>();
                added->window = this;
                added->mpv = change.mpv;
                added->context = std::make_unique<QOpenGLContext>();
                added->context->setFormat(format_);
                const bool madeCurrent = added->context->create() && added->context->makeCurrent(offscreen_.get());
                Make(*added, madeCurrent);
                std::lock_guard lock(wakeMutex_);
                decks_.push_back(std::move(added));
            } else {
                std::unique_ptr<Deck> gone;
                {
                    std::lock_guard lock(wakeMutex_);
                    const auto it = std::find_if(decks_.begin(), decks_.end(),
                                                 [&change](const auto& each) { return each->mpv == change.mpv; });
                    if (it != decks_.end()) {
                        gone = std::move(*it);
                        decks_.erase(it);
                        std::erase(due, gone.get());
                    }
                }
                if (gone && change.forsaken) {
                    (void)gone->context.release();
                    (void)gone.release();
                } else if (gone) {
                    Free(*gone);
                    gone->context.reset();
                }
                if (change.detached) change.detached();
            }
        }
        if (!changes.empty()) {
            {
                std::lock_guard lock(wakeMutex_);
                done_ += changes.size();
            }
            made_.notify_all();
        }
        for (Deck* each : due) Draw(*each);
    }
    for (auto& each : decks_) {
        Free(*each);
        each->context.reset();
    }
}

// Makes the deck's render context, its OpenGL context current: false when
// it could not be made.
bool VideoWindow::Make(Deck& deck, bool current) {
    deck.render = current ? CreateRenderContext(deck) : nullptr;
    deck.context->doneCurrent();
    return deck.render != nullptr;
}

// The render context goes while its OpenGL context is current; mpv lets
// go of the core's video output meanwhile.
void VideoWindow::Free(Deck& deck) {
    Drawn(deck);
    if (deck.render == nullptr) return;
    deck.context->makeCurrent(offscreen_.get());
    FreeKept(deck);
    mpv_render_context_free(deck.render);
    deck.render = nullptr;
    deck.context->doneCurrent();
}

void VideoWindow::Drawn(Deck& deck) {
    std::function<void()> drawn;
    {
        std::lock_guard lock(wakeMutex_);
        drawn = std::exchange(deck.drawn, {});
    }
    // On the window's thread; dropped if the window goes first.
    if (drawn) QMetaObject::invokeMethod(this, std::move(drawn), Qt::QueuedConnection);
}

void VideoWindow::Draw(Deck& deck) {
    if (deck.render == nullptr) {
        Drawn(deck);
        return;
    }
    // Whether mpv has handed over a frame not drawn yet (not a request to
    // draw the last one again).
    mpv_render_frame_info frame{};
    const bool handed = mpv_render_context_get_info(deck.render, {MPV_RENDER_PARAM_NEXT_FRAME_INFO, &frame}) >= 0 &&
                        (frame.flags & MPV_RENDER_FRAME_INFO_PRESENT) != 0 &&
                        (frame.flags & (MPV_RENDER_FRAME_INFO_REDRAW | MPV_RENDER_FRAME_INFO_REPEAT)) == 0;
    bool onScreen = false;
    bool cue = false;
    bool warm = false;
    bool awaited = false;
    bool held = false;
    {
        std::lock_guard lock(wakeMutex_);
        onScreen = deck.mpv == shown_;
        if (onScreen) cue = std::exchange(deck.cue, false);
        // The picture to keep is the clip's first frame: the one handed
        // over now, or one passed over since the clip was asked for, which
        // mpv holds still. Before that the frame at hand is the last
        // clip's or none (drawn black), and the first is waited for.
        if (!onScreen && deck.warm) {
            awaited = true;
            warm = handed || deck.handed > deck.expected;
            if (warm) deck.warm = false;
        }
        held = !onScreen && !warm && deck.held;
    }
    // What was kept before is not the frame awaited.
    if (awaited) deck.kept = false;
    // A core set going before it is shown keeps its frames for then, after
    // the kept picture; mpv waits for them meanwhile.
    if (held) {
        Drawn(deck);
        return;
    }
    QSize pixels;
    const auto visibleNow = [this, &pixels] {
        std::lock_guard lock(stateMutex_);
        pixels = pixels_;
        return exposed_ && !pixels.isEmpty();
    };
    bool visible = visibleNow();
    // The window is not let go while a frame is drawn into it; it may have
    // gone while that was waited for.
    std::unique_lock drawing(surfaceMutex_, std::defer_lock);
    if (visible && (onScreen || warm)) {
        drawing.lock();
        visible = visibleNow();
    }
    const bool shown = onScreen && visible;
    // The picture to keep is drawn into the window's back buffer, where mpv
    // draws every frame: a target it is not set up for would cost the next
    // frames drawn into the window mpv's setting up again.
    const bool keep = warm && visible;
    QOpenGLContext& context = *deck.context;
    if (!context.makeCurrent(shown || keep ? static_cast<QSurface*>(this) : offscreen_.get())) {
        Drawn(deck);
        return;
    }
    if (shown && cue && deck.kept && deck.keptSize == pixels) {
        Copy(context, deck.keptFramebuffer, context.defaultFramebufferObject(), deck.keptSize);
        context.swapBuffers(this);
        lastDue_ = std::chrono::steady_clock::now().time_since_epoch().count();
        deck.kept = false;
        // A frame mpv handed over since (the clip was set going at once)
        // is drawn next, as any other.
        if ((mpv_render_context_update(deck.render) & MPV_RENDER_UPDATE_FRAME) != 0) {
            std::lock_guard asked(wakeMutex_);
            deck.pending = true;
        }
        context.doneCurrent();
        Drawn(deck);
        return;
    }
    // Shown (or passed over while the window is not on the screen), the
    // core has gone on from its kept picture; a new one is kept once drawn.
    if (onScreen || warm) deck.kept = false;
    // Other frames of a core not shown are passed over.
    mpv_opengl_fbo fbo{static_cast<int>(context.defaultFramebufferObject()), pixels.width(), pixels.height(), 0};
    int flipY = 1;
    int skip = shown || keep ? 0 : 1;
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_OPENGL_FBO, &fbo},
        {MPV_RENDER_PARAM_FLIP_Y, &flipY},
        {MPV_RENDER_PARAM_SKIP_RENDERING, &skip},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    // When the frame is due, by mpv's clock: mpv holds the render back
    // until then, yet a frame drawn late is shown late. A frame drawn again
    // (the window was resized or uncovered, or mpv has no new one yet) keeps
    // the time of the one it repeats.
    const bool fresh = shown && handed;
    // A frame handed over is the last one put up from now on, due at its
    // time: mpv may tell of the clip's end while its last frame still waits
    // in the render for that time (a WebM clip's, whose length is not known),
    // and the change is reckoned from when that frame is due.
    if (fresh && frame.target_time > 0) {
        const auto due =
            std::chrono::steady_clock::now() + std::chrono::microseconds(frame.target_time - mpv_get_time_us(deck.mpv));
        lastDue_ = due.time_since_epoch().count();
    }
    const bool drawn = mpv_render_context_render(deck.render, params) >= 0;
    if (shown) context.swapBuffers(this);
    if (fresh) {
        auto due = std::chrono::steady_clock::now();
        if (frame.target_time > 0)
            due -= std::chrono::microseconds(std::max<int64_t>(mpv_get_time_us(deck.mpv) - frame.target_time, 0));
        lastDue_ = due.time_since_epoch().count();
    }
    // Never shown: the next frame on the screen covers the back buffer whole.
    if (keep && drawn) deck.kept = Keep(deck, pixels);
    // mpv times frames by their swaps; a frame passed over or kept counts
    // as one.
    mpv_render_context_report_swap(deck.render);
    if (handed) {
        std::lock_guard lock(wakeMutex_);
        ++deck.handed;
    }
    context.doneCurrent();
    Drawn(deck);
}

bool VideoWindow::Keep(Deck& deck, QSize pixels) {
    // The window's back buffer holds the frame just drawn.
    QOpenGLContext& context = *deck.context;
    // Copying between framebuffers came with OpenGL 3.0 and OpenGL ES 3.0.
    if (context.format().majorVersion() < 3 && !context.hasExtension("GL_ARB_framebuffer_object")) return false;
    QOpenGLExtraFunctions& gl = *context.extraFunctions();
    if (deck.keptSize != pixels) FreeKept(deck);
    const bool made = deck.keptFramebuffer == 0;
    if (made) {
        gl.glGenTextures(1, &deck.keptTexture);
        gl.glBindTexture(GL_TEXTURE_2D, deck.keptTexture);
        gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, pixels.width(), pixels.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                        nullptr);
        gl.glBindTexture(GL_TEXTURE_2D, 0);
        gl.glGenFramebuffers(1, &deck.keptFramebuffer);
        gl.glBindFramebuffer(GL_FRAMEBUFFER, deck.keptFramebuffer);
        gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, deck.keptTexture, 0);
        const bool complete = gl.glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        gl.glBindFramebuffer(GL_FRAMEBUFFER, context.defaultFramebufferObject());
        deck.keptSize = pixels;
        if (!complete) {
            FreeKept(deck);
            return false;
        }
    }
    Copy(context, context.defaultFramebufferObject(), deck.keptFramebuffer, deck.keptSize);
    // The way back, as the change takes it, is taken once ahead too, into
    // the back buffer that is never shown: a driver may make its code for a
    // copy the first time it is asked for one (Mesa's software driver takes
    // over 30 ms), and the change would wait for it.
    if (made) {
        Copy(context, deck.keptFramebuffer, context.defaultFramebufferObject(), deck.keptSize);
        gl.glFinish();
    }
    return true;
}

void VideoWindow::Copy(QOpenGLContext& context, unsigned from, unsigned to, QSize size) {
    QOpenGLExtraFunctions& gl = *context.extraFunctions();
    gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, from);
    gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, to);
    gl.glBlitFramebuffer(0, 0, size.width(), size.height(), 0, 0, size.width(), size.height(), GL_COLOR_BUFFER_BIT,
                         GL_NEAREST);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, context.defaultFramebufferObject());
}

void VideoWindow::FreeKept(Deck& deck) {
    if (deck.keptFramebuffer != 0) {
        QOpenGLExtraFunctions& gl = *deck.context->extraFunctions();
        gl.glDeleteFramebuffers(1, &deck.keptFramebuffer);
        gl.glDeleteTextures(1, &deck.keptTexture);
    }
    deck.keptFramebuffer = 0;
    deck.keptTexture = 0;
    deck.keptSize = QSize();
    deck.kept = false;
}

mpv_render_context* VideoWindow::CreateRenderContext(Deck& deck) {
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
    if (mpv_render_context_create(&render, deck.mpv, params) < 0) return nullptr;
    mpv_render_context_set_update_callback(render, &VideoWindow::OnUpdate, &deck);
    return render;
}

void* VideoWindow::ProcAddress(void*, const char* name) {
    QOpenGLContext* current = QOpenGLContext::currentContext();
    return current != nullptr ? reinterpret_cast<void*>(current->getProcAddress(name)) : nullptr;
}

// mpv's thread: a frame (or a change) waits to be drawn.
void VideoWindow::OnUpdate(void* deck) {
    auto* waiting = static_cast<Deck*>(deck);
    waiting->window->Wake(waiting);
}

}  // namespace kestrovane
