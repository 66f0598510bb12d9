#pragma once
// Where libmpv draws video: a native child window of the display window,
// below every other child of it, so panels, lists and menus show above the
// video, and keys and clicks go to the window (the video window takes no
// input). mpv renders straight into that window's own OpenGL surface through
// its render API, so a frame costs what it costs in mpv itself: no copy
// into a texture, and no composition of the whole window by OpenGL.
//
// Frames are drawn on a thread of their own, never on the window's: mpv's
// core waits for the drawing of a frame (at the start of each clip, and for
// every frame it shows), while the window's thread waits for the core in
// every call into mpv, and the two would hold each other up.
//
// Nothing here touches OpenGL before Prepare (the first clip with video to be
// shown), so a player that has shown no video has not loaded the OpenGL
// driver. The OpenGL context, and with it mpv's render context, lives as
// long as the surface; the native window under it may be replaced (a change
// of frame re-creates the display window) and is drawn into again once shown.

#include <QWidget>
#include <chrono>
#include <functional>

struct mpv_handle;

namespace kestrovane {

class VideoWindow;

class VideoSurface : public QWidget {
public:
    explicit VideoSurface(QWidget* host);
    ~VideoSurface() override;

    // Whether mpv can draw here now (a render context exists).
    bool Ready() const;
    // Makes the native windows, the OpenGL context and the render context
    // for mpv's core, if not made yet; leaves the surface hidden. Every other
    // child of the host gets a native window too, so that it can stand above
    // the video.
    void Prepare(const QRect& geometry, mpv_handle* mpv);
    // A second core that draws here, unseen until shown (see VideoWindow).
    bool Attach(mpv_handle* mpv);
    bool Detach(mpv_handle* mpv);
    void DetachThen(mpv_handle* mpv, std::function<void()> done);
    void Forsake(mpv_handle* mpv);
    // The core whose frames are on the screen.
    void ShowCore(mpv_handle* mpv, std::function<void()> drawn = {}, bool kept = false);
    void Expect(mpv_handle* mpv);
    void Warm(mpv_handle* mpv);
    void Hold(mpv_handle* mpv, bool held);
    // When the frame last put on the screen was due there.
    std::chrono::steady_clock::time_point LastFrameDue() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    VideoWindow* window_;  // owned by container_
    QWidget* container_;
};

}  // namespace kestrovane
