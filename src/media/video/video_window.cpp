#include "media/video/video_window.h"

#include <QEvent>
#include <QExposeEvent>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QPlatformSurfaceEvent>
#include <QPointer>
#include <QRegion>
#include <QResizeEvent>
#include <QThread>
#include <QWindow>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "media/video/core_drawing.h"
#include "platform/widgets/window_system.h"

namespace kestrovane {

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
            // window nor the exit waits for it. The keeping thread starts
            // only once the set-up is done: its surface goes as ever.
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
    // The drawing thread has waited for every turn it handed on.
    if (keeper_ != nullptr) {
        {
            std::lock_guard lock(wakeMutex_);
            keeperQuit_ = true;
        }
        keepWake_.notify_one();
        keeper_->wait();
        delete keeper_;
    }
    // The drawing thread has freed every render context as it ended: the
    // cores it was still to let go of are free to go.
    for (const Change& change : changes_) {
        if (change.detached) change.detached();
    }
}

bool VideoWindow::Conceal(std::function<void()> hidden) {
    std::lock_guard lock(stateMutex_);
    concealed_ = true;
    exposed_ = false;
    hideWhenDrawn_ = intoWindow_ ? std::move(hidden) : std::function<void()>();
    return intoWindow_;
}

void VideoWindow::Reveal() {
    {
        std::lock_guard lock(stateMutex_);
        concealed_ = false;
        hideWhenDrawn_ = {};
    }
    Track();
    Wake(nullptr);
}

void VideoWindow::Prepare(QWindow* topLevel, mpv_handle* mpv) {
    if (thread_.joinable()) return;
    topLevel_ = topLevel;
    if (topLevel_ != nullptr) topLevel_->installEventFilter(this);
    create();
    offscreen_ = std::make_unique<QOffscreenSurface>();
    offscreen_->setFormat(requestedFormat());
    offscreen_->create();
    keepSurface_ = std::make_unique<QOffscreenSurface>();
    keepSurface_->setFormat(requestedFormat());
    keepSurface_->create();
    Track();
    format_ = requestedFormat();
    std::unique_lock lock(wakeMutex_);
    drawings_.push_back(std::make_unique<CoreDrawing>(this, mpv));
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
    for (auto& drawing : drawings_) {
        if (drawing->mpv == mpv) drawing->expected = drawing->handed;
    }
}

void VideoWindow::Warm(mpv_handle* mpv) {
    {
        std::lock_guard lock(wakeMutex_);
        for (auto& drawing : drawings_) {
            if (drawing->mpv != mpv) continue;
            drawing->warm = true;
            drawing->pending = true;
        }
    }
    wake_.notify_one();
}

void VideoWindow::Hold(mpv_handle* mpv, bool held) {
    {
        std::lock_guard lock(wakeMutex_);
        for (auto& drawing : drawings_) {
            if (drawing->mpv == mpv) drawing->held = held;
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
    // An attach is done on the keeping thread, maybe after a detach asked
    // later: its core's drawing is waited for too.
    const auto answered = [this, mine, mpv, attach] {
        return done_ >= mine && (!attach || std::none_of(drawings_.begin(), drawings_.end(), [mpv](const auto& each) {
                   return each->mpv == mpv && !each->made;
               }));
    };
    if (!made_.wait_for(lock, std::chrono::seconds(5), answered)) return false;
    const bool attached = std::any_of(drawings_.begin(), drawings_.end(), [mpv](const auto& drawing) {
        return drawing->mpv == mpv && drawing->render != nullptr;
    });
    return attached == attach;
}

void VideoWindow::Show(mpv_handle* mpv, std::function<void()> drawn, bool kept) {
    {
        std::lock_guard lock(wakeMutex_);
        shown_ = mpv;
        // Its frame at hand is drawn now, with no new one asked of mpv.
        for (auto& drawing : drawings_) {
            if (drawing->mpv != mpv) continue;
            drawing->pending = true;
            // A picture asked to be kept and not drawn yet is not the one
            // kept; the frame at hand is drawn instead.
            drawing->cue = kept && !drawing->warm;
            drawing->warm = false;
            drawing->held = false;
            drawing->drawn = std::exchange(drawn, {});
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

void VideoWindow::showEvent(QShowEvent*) { Reveal(); }

void VideoWindow::hideEvent(QHideEvent*) { Track(); }

bool VideoWindow::event(QEvent* event) {
    if (event->type() == QEvent::PlatformSurface) {
        // The native window is about to go (the display window is being
        // re-created, or goes): no frame is drawn into it from now on, and
        // one being drawn is waited for, since its surface goes with it. The
        // one wait of the window's thread for a frame: a hide, a change of
        // frame or a minimise keep the native window.
        std::unique_lock lock(stateMutex_);
        surfaceUp_ =
            static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() == QPlatformSurfaceEvent::SurfaceCreated;
        exposed_ = surfaceUp_ && !concealed_ && Shown();
        if (!surfaceUp_) frameDone_.wait(lock, [this] { return !intoWindow_; });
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
    exposed_ = surfaceUp_ && !concealed_ && Shown();
    const qreal ratio = devicePixelRatio();
    pixels_ = QSize(static_cast<int>(width() * ratio), static_cast<int>(height() * ratio));
}

// Never waits for a frame being drawn: mpv calls it from its own threads.
void VideoWindow::Wake(CoreDrawing* drawing) {
    {
        std::lock_guard lock(wakeMutex_);
        if (drawing != nullptr) {
            drawing->pending = true;
        } else {
            for (auto& each : drawings_) each->pending = true;
        }
    }
    wake_.notify_one();
}

void VideoWindow::FrameDrawn() {
    std::function<void()> hide;
    {
        std::lock_guard lock(stateMutex_);
        intoWindow_ = false;
        hide = std::exchange(hideWhenDrawn_, {});
    }
    frameDone_.notify_all();
    // On the window's thread; dropped if the window goes first.
    if (hide) QMetaObject::invokeMethod(this, std::move(hide), Qt::QueuedConnection);
}

// The drawing thread, once the driver has made the first context current
// (or failed to) on the offscreen surface.
void VideoWindow::Run(std::unique_ptr<QOpenGLContext> first, bool current) {
    CoreDrawing* drawing = drawings_.front().get();
    drawing->context = std::move(first);
    const bool made = drawing->Make(current);
    {
        std::lock_guard lock(wakeMutex_);
        drawing->made = true;
        if (made) {
            drawingThread_ = QThread::currentThread();
            keeper_ = QThread::create([this] { Keeping(); });
            keeper_->start();
        }
        started_ = true;
        ready_ = made;
    }
    made_.notify_all();
    if (!made) {
        drawing->context.reset();
        return;
    }

    for (;;) {
        std::vector<Change> changes;
        std::vector<CoreDrawing*> due;
        {
            std::unique_lock wait(wakeMutex_);
            wake_.wait(wait, [this] {
                return quit_ || !changes_.empty() ||
                       std::any_of(drawings_.begin(), drawings_.end(),
                                   [](const auto& each) { return each->pending && !each->keeping; });
            });
            if (quit_) break;
            changes.swap(changes_);
            // A core the keeping thread has waits for its turn until then.
            for (auto& each : drawings_) {
                if (!each->keeping && std::exchange(each->pending, false)) due.push_back(each.get());
            }
        }
        for (const Change& change : changes) {
            if (change.attach) {
                // Its contexts are made on the keeping thread (mpv's render
                // context sets up its drawing), not in the turns of the clip
                // on the screen; it is this thread's once made.
                auto added = std::make_unique<CoreDrawing>(this, change.mpv);
                added->keeping = true;
                std::lock_guard lock(wakeMutex_);
                ++keepsAsked_;
                toKeep_.push_back({added.get(), QSize(), false, true});
                drawings_.push_back(std::move(added));
                keepWake_.notify_one();
            } else {
                std::unique_ptr<CoreDrawing> gone;
                {
                    std::lock_guard lock(wakeMutex_);
                    const auto it = std::find_if(drawings_.begin(), drawings_.end(),
                                                 [&change](const auto& each) { return each->mpv == change.mpv; });
                    if (it != drawings_.end()) {
                        gone = std::move(*it);
                        drawings_.erase(it);
                        std::erase(due, gone.get());
                    }
                }
                if (gone && change.forsaken) {
                    (void)gone->context.release();
                    (void)gone.release();
                } else if (gone) {
                    AwaitKept(gone.get());
                    gone->Free();
                    gone->context.reset();
                }
                if (change.detached) change.detached();
            }
        }
        // An attach is done once the keeping thread has made its contexts.
        const auto detaches =
            std::count_if(changes.begin(), changes.end(), [](const Change& change) { return !change.attach; });
        if (detaches > 0) {
            {
                std::lock_guard lock(wakeMutex_);
                done_ += static_cast<uint64_t>(detaches);
            }
            made_.notify_all();
        }
        for (CoreDrawing* each : due) each->Draw();
    }
    // Every keep asked for ends first, a forsaken core's too: each hands
    // its OpenGL context back to this thread, which must outlive them.
    {
        std::unique_lock lock(wakeMutex_);
        keptBack_.wait(lock, [this] { return keepsDone_ == keepsAsked_; });
    }
    for (auto& each : drawings_) {
        each->Free();
        each->context.reset();
    }
}

void VideoWindow::AwaitKept(CoreDrawing* drawing) {
    std::unique_lock lock(wakeMutex_);
    keptBack_.wait(lock, [drawing] { return !drawing->keeping; });
}

void VideoWindow::Keeping() {
    for (;;) {
        ToKeep job{};
        {
            std::unique_lock lock(wakeMutex_);
            keepWake_.wait(lock, [this] { return keeperQuit_ || !toKeep_.empty(); });
            if (toKeep_.empty()) return;
            job = toKeep_.front();
            toKeep_.erase(toKeep_.begin());
        }
        if (job.make) {
            job.drawing->MakeAside(keepSurface_.get(), format_);
        } else {
            job.drawing->Keep(keepSurface_.get(), job.pixels, job.keep);
        }
        {
            std::lock_guard lock(wakeMutex_);
            job.drawing->keeping = false;
            ++keepsDone_;
            if (job.make) {
                job.drawing->made = true;
                ++done_;
            }
        }
        // Its frames that came meanwhile (and a Show's cue) are drawn now.
        wake_.notify_one();
        keptBack_.notify_all();
        if (job.make) made_.notify_all();
    }
}

}  // namespace kestrovane
