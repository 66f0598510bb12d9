#include "media/mpv_video.h"

#include <QWidget>

#include "media/mpv_core.h"
#include "platform/window_system.h"

namespace kestrovane {

// Video goes through the render API only where a window system draws it;
// the offscreen and minimal platforms (tests, benchmarks) decode it unseen.
MpvVideo::MpvVideo(MpvCore& core) : core_(core), drawsVideo_(WindowSystemShows()) {}

// The render context goes before the core.
MpvVideo::~MpvVideo() { delete surface_.data(); }

void MpvVideo::SetHost(QWidget* host) {
    if (host == host_) return;
    if (surface_) {
        // mpv lets go of a surface that goes; the next clip with video makes
        // one in the new window.
        delete surface_.data();
        core_.SetText("vo", "null");
        drawing_ = false;
    }
    host_ = host;
}

void MpvVideo::SetRect(const QRect& rect) {
    rect_ = rect;
    if (surface_) surface_->setGeometry(rect);
}

bool MpvVideo::Ready() const { return !drawsVideo_ || !host_ || (surface_ && drawing_); }

bool MpvVideo::Prepare() {
    if (!host_ || !drawsVideo_) return false;
    if (!surface_) surface_ = new VideoSurface(core_.Handle(), host_);
    surface_->Prepare(Geometry());
    return surface_->Ready();
}

void MpvVideo::StartDrawing() {
    core_.SetText("vo", "libmpv");
    drawing_ = true;
}

void MpvVideo::Show() {
    if (!surface_ || !host_) return;
    surface_->setGeometry(Geometry());
    surface_->lower();
    surface_->show();
    pointer_.Watch(host_);
}

void MpvVideo::Hide() {
    pointer_.Watch(nullptr);
    if (surface_) surface_->hide();
}

QRect MpvVideo::Geometry() const { return rect_.isEmpty() ? host_->rect() : rect_; }

}  // namespace kestrovane
