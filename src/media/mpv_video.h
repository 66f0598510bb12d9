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
    // Makes the surface for a clip with video, until mpv draws there; true
    // once mpv can (StartDrawing then switches it over). A driver slow to set
    // up leaves a clip unseen, not the rest of the run: each clip with video
    // asks again, and the first after the driver has answered shows.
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
    bool drawing_ = false;  // mpv draws into surface_
    PointerHider pointer_;
    QRect rect_;
};

}  // namespace kestrovane
