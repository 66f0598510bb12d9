#pragma once
// The native window mpv draws into, and the thread that draws: a frame is
// drawn and shown as soon as mpv has it ready. While the window is not on
// the screen (hidden, minimised, or being re-created), frames are passed
// over undrawn, so the clip keeps its time and mpv never waits for a frame
// nobody can see.
//
// Two mpv cores may draw here, each through a render context of its own on
// an OpenGL context of its own, both served by the one drawing thread: the
// one on the screen, and the one that holds the next clip ready at its first
// frame. That clip's first frame is drawn ahead into the window's back
// buffer (never shown: the next frame on the screen covers it whole), so
// that mpv sets up its drawing for the window ahead, and copied from there
// into a picture kept off the screen; its frames are otherwise passed over
// as above, unless it is set going ahead of its change (Hold): they then
// wait. Once it is shown, the kept picture is copied to the screen at once:
// a change of clip costs a copy, not a frame's drawing (which takes tens of
// milliseconds with a software renderer, and the new clip's clock and sound
// wait for it).
// The first frame is kept on a thread of its own, the keeping thread,
// which renders it with the core's contexts straight into the kept
// picture (mpv's first drawing for a core, its shaders made, takes longer
// than a frame's period at a big size): the drawing thread's turns stay
// the clip's on the screen, and it leaves that core alone meanwhile. The
// frames of a core not shown are passed over there too (mpv sets up its
// ways to decode on the graphics card on such a turn, which can take
// seconds).
// Without a kept picture of the window's size (it was resized meanwhile,
// or the driver cannot copy between framebuffers), its frame at hand is
// drawn (mpv keeps the last frame it handed over).
//
// Nothing here touches OpenGL before Prepare, so a player that has shown no
// video has not loaded the OpenGL driver. The OpenGL contexts, and with them
// mpv's render contexts, live until their core is detached or the window
// goes.

#include <QPointer>
#include <QSize>
#include <QSurfaceFormat>
#include <QWindow>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class QOffscreenSurface;
class QOpenGLContext;
class QThread;
struct mpv_handle;

namespace kestrovane {

class VideoWindow : public QWindow {
public:
    VideoWindow();
    ~VideoWindow() override;

    // Whether mpv can draw here now (the first core's render context exists).
    bool Ready() const { return ready_; }
    // The window is about to be hidden: from now on no frame starts into
    // it. Never waits for a frame being drawn (at a big size a software
    // renderer takes a good part of a second over one). Under Wayland hiding
    // takes its surface away at once, with no word beforehand, so it may be
    // hidden only once no frame is being drawn into it: true when one is,
    // and then hidden is called from the event loop once it has been drawn
    // (unless the window has gone, or is revealed again, by then).
    bool Conceal(std::function<void()> hidden);
    // The window is to be shown again after Conceal: its frames are drawn
    // into it once it is on the screen.
    void Reveal();
    // Starts the drawing thread and waits until it has made the contexts
    // for mpv, which is shown (bounded: a driver that never answers leaves
    // the clip without its picture, not the window frozen). topLevel: the
    // window this one stands in.
    void Prepare(QWindow* topLevel, mpv_handle* mpv);
    // A further core draws here, unseen until Show names it; true once its
    // render context is made. Only once Ready.
    bool Attach(mpv_handle* mpv);
    // The core's render context goes, which mpv's core must outlive; true
    // once it has gone (false: the drawing thread did not answer in time,
    // and the core must stay).
    bool Detach(mpv_handle* mpv);
    // The same without waiting: done is called on the drawing thread once
    // the render context has gone (at once, when there is no drawing
    // thread). A drawing thread that never answers never calls it.
    void DetachThen(mpv_handle* mpv, std::function<void()> done);
    // The core's render context is left as it is, never to be used or
    // freed (its core does not answer, and freeing it would wait for the
    // core): for the end of the program only.
    void Forsake(mpv_handle* mpv);
    // From now on the frames of mpv's core are the ones on the screen, its
    // frame at hand at once: the picture kept by Warm, when the caller
    // knows that the frame at hand has not changed since (kept). drawn, when
    // given, is called from the event loop once that frame is on the screen
    // (or passed over, while the window is not on the screen; or the core is
    // not drawn here), unless the window has gone by then.
    void Show(mpv_handle* mpv, std::function<void()> drawn = {}, bool kept = false);
    // mpv's core, not shown, is about to open another clip: what it handed
    // over before is not that clip's.
    void Expect(mpv_handle* mpv);
    // The first frame of the clip mpv's core has made ready, while another
    // is shown, is drawn unseen and kept, so that mpv sets up its drawing
    // for the window ahead and Show can put it on the screen at once.
    // Asked for once mpv tells that the clip stands ready. That can come
    // before mpv hands the frame over (it is then waited for), or well
    // after (through a sound server, which takes its time to start), when
    // the frame has been passed over since Expect and mpv holds it still.
    void Warm(mpv_handle* mpv);
    // The core, not shown, is set going ahead of its change (held) or no
    // longer: its frames wait for Show instead of being passed over.
    void Hold(mpv_handle* mpv, bool held);
    // When the frame last put on the screen is due there, by mpv's timing
    // of it: one handed over and waiting for its time counts (the epoch:
    // none yet).
    std::chrono::steady_clock::time_point LastFrameDue() const {
        return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(lastDue_.load()));
    }

protected:
    void exposeEvent(QExposeEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;
    bool event(QEvent* event) override;
    // The window it stands in is shown, hidden or covered.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The drawing of one core here (core_drawing.h).
    struct CoreDrawing;
    // Asked of the drawing thread: a core to attach (true) or detach.
    struct Change {
        mpv_handle* mpv;
        bool attach;
        std::function<void()> detached;  // a detach's, called once it is done
        bool forsaken = false;           // a detach that leaves the render context be
    };

    void PassInputThrough();
    bool Shown() const;
    void Track();
    void Wake(CoreDrawing* drawing);
    // The drawing thread: the frame into the window is drawn.
    void FrameDrawn();
    // Waits (bounded) until the drawing thread has made every change asked.
    bool Ask(mpv_handle* mpv, bool attach);
    // The drawing thread; each core's turn is its CoreDrawing's Draw.
    void Run(std::unique_ptr<QOpenGLContext> first, bool current);
    // The keeping thread: the turns of the cores not shown, first frames
    // kept among them.
    void Keeping();
    // The drawing thread: waits until the keeping thread has handed the
    // core back.
    void AwaitKept(CoreDrawing* drawing);

    QPointer<QWindow> topLevel_;
    std::unique_ptr<QOffscreenSurface> offscreen_;  // current while nothing is shown
    QSurfaceFormat format_;                         // of every context made here
    std::thread thread_;
    // What the drawing thread and the window share while the driver sets up
    // (the thread may outlive the window then).
    struct Handshake {
        std::mutex mutex;
        bool setUp = false;      // the driver answered; the window waits for the thread
        bool abandoned = false;  // the window went before that
    };
    std::shared_ptr<Handshake> handshake_ = std::make_shared<Handshake>();
    std::mutex wakeMutex_;  // guards the flags below
    std::condition_variable wake_;
    std::condition_variable made_;
    bool started_ = false;
    std::atomic<bool> ready_{false};
    std::atomic<std::chrono::steady_clock::rep> lastDue_{0};
    bool quit_ = false;
    // The cores' drawings are the drawing thread's; what it is asked and
    // has done is guarded by wakeMutex_.
    std::vector<std::unique_ptr<CoreDrawing>> drawings_;
    std::vector<Change> changes_;
    // A turn of a core not shown, for the keeping thread.
    struct ToKeep {
        CoreDrawing* drawing;
        QSize pixels;
        bool keep;  // its first frame is kept, else passed over
        bool make;  // its contexts are made, nothing drawn
    };
    std::unique_ptr<QOffscreenSurface> keepSurface_;  // current on the keeping thread
    QThread* keeper_ = nullptr;                       // the keeping thread, from the drawing thread's start
    QThread* drawingThread_ = nullptr;
    std::vector<ToKeep> toKeep_;
    uint64_t keepsAsked_ = 0;
    uint64_t keepsDone_ = 0;
    bool keeperQuit_ = false;
    std::condition_variable keepWake_;
    std::condition_variable keptBack_;  // a core is handed back to the drawing thread
    uint64_t asked_ = 0;
    uint64_t done_ = 0;
    mpv_handle* shown_ = nullptr;
    // Whether the drawing thread may start a frame into the window, and
    // whether one is being drawn there: both decided under stateMutex_, so
    // that once exposed_ is false no frame starts, and the window's thread
    // knows at once whether one is still under way. Nothing waits for that
    // frame but the native window's going (its surface is gone with it).
    std::mutex stateMutex_;  // guards the ones below; never held while drawing
    std::condition_variable frameDone_;
    bool surfaceUp_ = false;
    bool concealed_ = false;  // hidden, or to be once the frame under way is drawn
    bool exposed_ = false;
    bool intoWindow_ = false;              // a frame is being drawn into the window
    std::function<void()> hideWhenDrawn_;  // Conceal's, while that frame is drawn
    QSize pixels_;
};

}  // namespace kestrovane
