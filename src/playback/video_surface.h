#pragma once
// Where libmpv draws video: an OpenGL widget laid over the display window,
// below every other child of it, so panels, lists and menus paint above the
// video, and keys and clicks go to the window. mpv renders into it through
// its render API. The render context lives exactly as long as the widget's
// OpenGL context: Qt replaces that context when the window is re-created (a
// change of frame), and a new render context is made for the new one.

#include <QOpenGLWidget>
#include <atomic>

struct mpv_handle;
struct mpv_render_context;

namespace kestrovane {

class VideoSurface : public QOpenGLWidget {
public:
    VideoSurface(mpv_handle* mpv, QWidget* host);
    ~VideoSurface() override;

    // Whether mpv can draw here now (a render context exists).
    bool Ready() const { return render_ != nullptr; }
    // Makes the OpenGL context, and with it the render context, if the window
    // allows it yet; leaves the widget hidden.
    void Prepare(const QRect& geometry);
    // Draws a frame mpv has ready, when the event loop cannot come round to
    // painting (the player is waiting for mpv).
    void DrawPendingFrame();

protected:
    void initializeGL() override;
    void paintGL() override;

private:
    void Render();
    // mpv has a frame: painted in the next paint, or at once off screen.
    void FrameReady();
    void FreeRenderContext();
    static void* ProcAddress(void* self, const char* name);
    static void OnUpdate(void* self);

    mpv_handle* mpv_;
    mpv_render_context* render_ = nullptr;
    QMetaObject::Connection contextGone_;
    std::atomic<bool> framePending_{false};
};

}  // namespace kestrovane
