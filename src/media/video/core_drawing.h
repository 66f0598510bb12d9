#pragma once
// The drawing of one core in the video window: its OpenGL context, mpv's
// render context on it, what the core was asked, and the picture kept for
// its change. Its contexts are made, used and freed on the drawing thread,
// but for the turns of a core not shown, on the keeping thread.

#include <QOpenGLContext>
#include <QSize>
#include <QSurface>
#include <QSurfaceFormat>
#include <cstdint>
#include <functional>
#include <memory>

#include "media/video/kept_picture.h"
#include "media/video/video_window.h"

struct mpv_render_context;

namespace kestrovane {

struct VideoWindow::CoreDrawing {
    CoreDrawing(VideoWindow* window, mpv_handle* mpv) : window(window), mpv(mpv) {}

    // Makes the render context, the OpenGL context current (when current):
    // false when it could not be made. The OpenGL context is left current on
    // nothing.
    bool Make(bool current);
    // The render context goes, drawn called first; mpv lets go of the
    // core's video output meanwhile.
    void Free();
    // Its turn on the drawing thread: the frame at hand drawn, kept, shown
    // or passed over (draw_decision.h says which).
    void Draw();
    // Calls drawn, if any, on the window's thread.
    void Drawn();
    // The keeping thread: the frame at hand rendered into the kept picture
    // (of pixels) on surface, or passed over (not keep); the OpenGL context
    // is then handed back to the drawing thread.
    void Keep(QSurface* surface, QSize pixels, bool keep);
    // The keeping thread: its contexts made (as Make), on surface; the
    // OpenGL context is then handed to the drawing thread.
    void MakeAside(QSurface* surface, const QSurfaceFormat& format);

    VideoWindow* window;
    mpv_handle* mpv;
    std::unique_ptr<QOpenGLContext> context;
    mpv_render_context* render = nullptr;
    bool pending = false;         // a frame waits (guarded by wakeMutex_)
    bool warm = false;            // its clip's first frame is to be kept (guarded by wakeMutex_)
    uint64_t handed = 0;          // frames mpv handed over, drawn or passed over (guarded by wakeMutex_)
    uint64_t expected = 0;        // handed when the clip at hand was asked for (guarded by wakeMutex_)
    bool cue = false;             // its next draw shows the kept picture (guarded by wakeMutex_)
    bool held = false;            // its frames wait for Show (guarded by wakeMutex_)
    bool keeping = false;         // the keeping thread has it, the drawing thread leaves it (guarded by wakeMutex_)
    bool made = false;            // its contexts were made, or failed to be (guarded by wakeMutex_)
    std::function<void()> drawn;  // called once its frame at hand is drawn (guarded by wakeMutex_)
    KeptPicture kept;             // the picture drawn ahead, the drawing thread's own

private:
    static void* ProcAddress(void*, const char* name);
    // mpv's thread: a frame (or a change) waits to be drawn.
    static void OnUpdate(void* drawing);
};

}  // namespace kestrovane
