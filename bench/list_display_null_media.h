#pragma once
// A media engine that plays nothing, for benchmarks of the form's lists: the
// form needs one, and the real one would only add its own start-up to the
// figures.

#include <QApplication>
#include <memory>
#include <string>

#include "app/kestrovane.h"
#include "platform/desktop_panels.h"
#include "playback/media_backend.h"

namespace kestrovane::bench {

class NullMedia : public MediaBackend {
public:
    void Load(const std::string&) override { loaded_ = true; }
    void Unload() override { loaded_ = false; }
    bool Loaded() const override { return loaded_; }
    bool HasVideo() const override { return false; }
    void Resume() override {}
    void Pause() override {}
    long long PositionMs() const override { return 0; }
    long long LengthMs() const override { return 1000; }
    bool AtEnd() const override { return false; }
    void Seek(long long) override {}
    void SetVideoHost(QWidget*) override {}
    void SetVideoRect(const QRect&) override {}

private:
    bool loaded_ = false;
};

inline FormServices BenchServices() {
    FormServices services;
    services.media = std::make_unique<NullMedia>();
    services.findPanels = []() -> std::unique_ptr<DesktopPanels> { return nullptr; };
    return services;
}

// The offscreen platform unless the environment names another.
inline void UseOffscreenByDefault() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
}

}  // namespace kestrovane::bench
