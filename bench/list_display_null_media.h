#pragma once
// The form for benchmarks of its lists: on the tests' scripted media engine,
// as the real one would only add its own start-up to the figures.

#include <QApplication>
#include <memory>
#include <string>

#include "app/kestrovane.h"
#include "platform/widgets/desktop_panels.h"
#include "support/fake_media_backend.h"

namespace kestrovane::bench {

inline FormServices BenchServices() {
    // The engine's record of calls lives as long as the benchmark.
    static test::FakeMediaBackend::Script script;
    FormServices services;
    services.media = std::make_unique<test::FakeMediaBackend>(script);
    services.findPanels = []() -> std::unique_ptr<DesktopPanels> { return nullptr; };
    return services;
}

// The offscreen platform unless the environment names another.
inline void UseOffscreenByDefault() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
}

}  // namespace kestrovane::bench
