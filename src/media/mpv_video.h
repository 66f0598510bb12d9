#pragma once
// Where mpv's video goes: the display window the player is given, and the
// surface made in it for the first clip with video to be shown. Until then
// mpv decodes video unseen (its "null" output), so the OpenGL driver is
// loaded only when a picture is first shown. The pointer leaves the picture
// while video shows.

#include <QPointer>
#include <QRect>

#include "media/video_surface.h"
#include "platform/pointer_hider.h"

class QWidget;

namespace kestrovane {

class MpvCore;

class MpvVideo {
public:
    explicit MpvVideo(MpvCore& core);
    ~MpvVideo();

    void SetHost(QWidget* host);
    void SetRect(const QRect& rect);
    // mpv draws video into the surface, or never will (no window system
    // draws here, or no window was given).
    bool Ready() const;
    // Makes the surface for the first clip with video; true when mpv can
    // draw there (StartDrawing then switches it over).
    bool Prepare();
    void StartDrawing();
    void Show();
    void Hide();

private:
    QRect Geometry() const;

    MpvCore& core_;
    bool drawsVideo_;
    QPointer<QWidget> host_;
    QPointer<VideoSurface> surface_;
    PointerHider pointer_;
    QRect rect_;
};

}  // namespace kestrovane
