#pragma once
// The native window mpv draws into, and the thread that draws: a frame is
// drawn and shown as soon as mpv has it ready. While the window is not on
// the screen (hidden, minimised, or being re-created), frames are passed
// over undrawn, so the clip keeps its time and mpv never waits for a frame
// nobody can see.
//
// Nothing here touches OpenGL before Prepare, so a player that has shown no
// video has not loaded the OpenGL driver. The OpenGL context, and with it
// mpv's render context, lives as long as the window.

#include <QPointer>
#include <QSize>
#include <QWindow>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

class QOffscreenSurface;
class QOpenGLContext;
struct mpv_handle;
struct mpv_render_context;

namespace kestrovane {

class VideoWindow : public QWindow {
public:
    explicit VideoWindow(mpv_handle* mpv);
    ~VideoWindow() override;

    // Whether mpv can draw here now (a render context exists).
    bool Ready() const { return ready_; }
    // The window is about to be hidden. Under Wayland hiding takes its
    // surface away at once, with no word beforehand: from now on no frame is
    // drawn into it (a frame being drawn is waited for).
    void Conceal();
    // Starts the drawing thread and waits until it has made the contexts
    // (bounded: a driver that never answers leaves the clip without its
    // picture, not the window frozen). topLevel: the window this one stands in.
    void Prepare(QWindow* topLevel);

protected:
    void exposeEvent(QExposeEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;
    bool event(QEvent* event) override;
    // The window it stands in is shown, hidden or covered.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void PassInputThrough();
    bool Shown() const;
    void Track();
    void Wake();
    void Run(QOpenGLContext& context, bool current);
    mpv_render_context* CreateRenderContext();
    static void* ProcAddress(void*, const char* name);
    static void OnUpdate(void* self);

    mpv_handle* mpv_;
    QPointer<QWindow> topLevel_;
    std::unique_ptr<QOffscreenSurface> offscreen_;  // current while nothing is shown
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
    bool pending_ = false;
    bool quit_ = false;
    std::mutex surfaceMutex_;  // guards the three below; held while a frame is drawn
    bool surfaceUp_ = false;
    bool exposed_ = false;
    QSize pixels_;
};

}  // namespace kestrovane
