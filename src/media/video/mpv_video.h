#pragma once
// Where mpv's video goes: the display window the player is given, and the
// surface made in it for the first clip with video to be shown. Until then
// mpv decodes video unseen (its "null" output), so the OpenGL driver is
// loaded only when a picture is first shown. A second core may draw there
// too, unseen until it is shown (the next clip, held at its first frame).
// The pointer leaves the picture while video shows.

#include <QPointer>
#include <QRect>
#include <chrono>
#include <functional>
#include <vector>

#include "media/video/video_surface.h"
#include "platform/widgets/pointer_hider.h"

class QWidget;

namespace kestrovane {

class MpvCore;

class MpvVideo {
public:
    MpvVideo();
    ~MpvVideo();

    void SetHost(QWidget* host);
    void SetRect(const QRect& rect);
    // core draws video into the surface, or never will (no window system
    // draws here, or no window was given).
    bool Ready(const MpvCore& core) const;
    // Whether a window system draws video into a window given.
    bool Drawn() const { return drawsVideo_ && host_ != nullptr; }
    // Makes the surface for core's clip with video, until mpv draws there;
    // true once mpv can (StartDrawing then switches it over). A driver slow
    // to set up leaves a clip unseen, not the rest of the run: each clip
    // with video asks again, and the first after the driver has answered
    // shows. A second core is made ready beside the first, unseen until it
    // is shown.
    bool Prepare(MpvCore& core);
    void StartDrawing(MpvCore& core);
    // The core no longer draws here, before it goes; false when the drawing
    // thread did not let go of it in time (the core must then stay).
    bool Detach(MpvCore& core);
    // Lets the core go: it stops drawing here, and then, off the window's
    // thread, it ends.
    void Retire(MpvCore& core);
    // Lets go of a core that does not answer as the program ends: neither
    // its render context nor the core is ended (either would wait for it).
    void Forsake(MpvCore& core);
    // The core whose pictures are on the screen from now on; drawn is
    // called from the event loop once its frame at hand is there. kept: its
    // frame at hand is the one Warm drew, and is put there at once.
    void ShowCore(MpvCore& core, std::function<void()> drawn = {}, bool kept = false);
    // No core's pictures reach the screen until one is shown: the surface
    // keeps what it has (nothing yet, when it was hidden).
    void ShowNoCore();
    // The core, not shown, is about to open another clip: a picture it
    // handed over before is not that clip's.
    void Expect(MpvCore& core);
    // The first picture of the clip a core not shown has made ready is
    // drawn unseen and kept, so that showing it later costs a copy.
    void Warm(MpvCore& core);
    // A core not shown, set going ahead of its change (held) or no longer:
    // its pictures wait to be shown instead of being passed over.
    void Hold(MpvCore& core, bool held);
    // When the picture last put on the screen was due there (the epoch:
    // none yet).
    std::chrono::steady_clock::time_point LastFrameDue() const;
    void Show();
    void Hide();

private:
    QRect Geometry() const;

    bool drawsVideo_;
    QPointer<QWidget> host_;
    QPointer<VideoSurface> surface_;
    std::vector<MpvCore*> drawing_;  // the cores that draw into surface_
    PointerHider pointer_;
    QRect rect_;
};

}  // namespace kestrovane
