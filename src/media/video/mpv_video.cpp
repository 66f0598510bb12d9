#include "media/video/mpv_video.h"

#include <QWidget>
#include <algorithm>
#include <utility>

#include "media/mpv/core.h"
#include "platform/widgets/window_system.h"

namespace kestrovane {

// Video goes through the render API only where a window system draws it;
// the offscreen and minimal platforms (tests, benchmarks) decode it unseen.
MpvVideo::MpvVideo() : drawsVideo_(WindowSystemShows()) {}

// The render contexts go before the cores.
MpvVideo::~MpvVideo() { delete surface_.data(); }

void MpvVideo::SetHost(QWidget* host) {
    if (host == host_) return;
    if (surface_) {
        // mpv lets go of a surface that goes; the next clip with video makes
        // one in the new window.
        delete surface_.data();
        for (MpvCore* core : drawing_) core->SetText("vo", "null");
        drawing_.clear();
    }
    host_ = host;
}

void MpvVideo::SetRect(const QRect& rect) {
    rect_ = rect;
    if (surface_) surface_->setGeometry(rect);
}

bool MpvVideo::Ready(const MpvCore& core) const {
    return !Drawn() || (surface_ && std::find(drawing_.begin(), drawing_.end(), &core) != drawing_.end());
}

bool MpvVideo::Prepare(MpvCore& core) {
    if (!Drawn()) return false;
    // A surface that another core draws into takes this one beside it.
    if (surface_ && surface_->Ready()) return surface_->Attach(core.Handle());
    if (!surface_) surface_ = new VideoSurface(host_);
    surface_->Prepare(Geometry(), core.Handle());
    return surface_->Ready();
}

void MpvVideo::StartDrawing(MpvCore& core) {
    core.SetText("vo", "libmpv");
    drawing_.push_back(&core);
}

bool MpvVideo::Detach(MpvCore& core) {
    const auto it = std::find(drawing_.begin(), drawing_.end(), &core);
    if (it == drawing_.end()) return true;
    if (!surface_->Detach(core.Handle())) return false;
    drawing_.erase(it);
    return true;
}

void MpvVideo::Retire(MpvCore& core) {
    MpvCore::Ending ending = core.Release();
    mpv_handle* mpv = ending.mpv;
    const auto it = std::find(drawing_.begin(), drawing_.end(), &core);
    if (it == drawing_.end() || !surface_) {
        MpvCore::EndLater(std::move(ending));
        return;
    }
    drawing_.erase(it);
    // mpv's core must outlive its render context.
    surface_->DetachThen(mpv, [ending] { MpvCore::EndLater(ending); });
}

void MpvVideo::Forsake(MpvCore& core) {
    const MpvCore::Ending ending = core.Release();
    const auto it = std::find(drawing_.begin(), drawing_.end(), &core);
    if (it == drawing_.end()) return;
    drawing_.erase(it);
    if (surface_) surface_->Forsake(ending.mpv);
}

void MpvVideo::ShowCore(MpvCore& core, std::function<void()> drawn, bool kept) {
    if (surface_) {
        surface_->ShowCore(core.Handle(), std::move(drawn), kept);
    } else if (drawn) {
        drawn();
    }
}

void MpvVideo::ShowNoCore() {
    if (surface_) surface_->ShowCore(nullptr);
}

void MpvVideo::Expect(MpvCore& core) {
    if (surface_) surface_->Expect(core.Handle());
}

void MpvVideo::Warm(MpvCore& core) {
    if (surface_) surface_->Warm(core.Handle());
}

void MpvVideo::Hold(MpvCore& core, bool held) {
    if (surface_) surface_->Hold(core.Handle(), held);
}

std::chrono::steady_clock::time_point MpvVideo::LastFrameDue() const {
    return surface_ ? surface_->LastFrameDue() : std::chrono::steady_clock::time_point();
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
