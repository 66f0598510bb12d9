// Stands in for an OpenGL driver that is slow to set up (a loaded machine, a
// slow driver): preloaded, it holds up the first making current of a GLX
// context on any thread but the main one by KESTROVANE_SLOW_GL_MS
// milliseconds. The video surface makes its context on a thread of its own.
// With KESTROVANE_SLOW_SWAP_MS, each frame put on the screen from any thread
// but the main one takes that long, as a big frame does with a software
// renderer on a small machine. With KESTROVANE_SLOW_FINISH_MS, see below.

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string_view>
#include <thread>

namespace {

void HoldUpOnce() {
    static std::atomic<bool> held{false};
    if (gettid() == getpid() || held.exchange(true)) return;
    if (const char* ms = std::getenv("KESTROVANE_SLOW_GL_MS")) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(ms)));
    }
}

template <typename Function>
Function Real(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int glXMakeContextCurrent(void* display, unsigned long draw, unsigned long read, void* context) {
    static const auto real = Real<int (*)(void*, unsigned long, unsigned long, void*)>("glXMakeContextCurrent");
    HoldUpOnce();
    return real(display, draw, read, context);
}

extern "C" int glXMakeCurrent(void* display, unsigned long drawable, void* context) {
    static const auto real = Real<int (*)(void*, unsigned long, void*)>("glXMakeCurrent");
    HoldUpOnce();
    return real(display, drawable, context);
}

namespace {

void HoldUpSwap() {
    static const int slowMs = [] {
        const char* ms = std::getenv("KESTROVANE_SLOW_SWAP_MS");
        return ms != nullptr ? std::atoi(ms) : 0;
    }();
    if (slowMs > 0 && gettid() != getpid()) std::this_thread::sleep_for(std::chrono::milliseconds(slowMs));
}

}  // namespace

extern "C" void glXSwapBuffers(void* display, unsigned long drawable) {
    static const auto real = Real<void (*)(void*, unsigned long)>("glXSwapBuffers");
    HoldUpSwap();
    real(display, drawable);
}

// The same under Wayland, where frames go on the screen through EGL.
extern "C" unsigned int eglSwapBuffers(void* display, void* surface) {
    static const auto real = Real<unsigned int (*)(void*, void*)>("eglSwapBuffers");
    HoldUpSwap();
    return real(display, surface);
}

// With KESTROVANE_SLOW_FINISH_MS, each wait for the driver to finish its
// drawing (glFinish) on any thread but the main one takes that long, as a
// big first frame's does with a software renderer; the test reads how many
// such waits have ended (kestrovane_slow_finishes), to know it was slowed.
namespace {

std::atomic<int> finishes{0};

using Finish = void (*)();

Finish RealFinish() {
    static const auto real = Real<Finish>("glFinish");
    return real;
}

}  // namespace

extern "C" int kestrovane_slow_finishes() { return finishes.load(); }

extern "C" void glFinish() {
    static const int slowMs = [] {
        const char* ms = std::getenv("KESTROVANE_SLOW_FINISH_MS");
        return ms != nullptr ? std::atoi(ms) : 0;
    }();
    RealFinish()();
    if (slowMs > 0 && gettid() != getpid()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(slowMs));
        ++finishes;
    }
}

// Qt and mpv take their OpenGL functions from the driver by name.
namespace {

using ProcAddress = void* (*)(const unsigned char*);

void* Resolve(ProcAddress real, const unsigned char* name) {
    if (std::string_view(reinterpret_cast<const char*>(name)) == "glFinish") {
        return reinterpret_cast<void*>(&glFinish);
    }
    return real(name);
}

}  // namespace

extern "C" void* glXGetProcAddress(const unsigned char* name) {
    static const auto real = Real<ProcAddress>("glXGetProcAddress");
    return Resolve(real, name);
}

extern "C" void* glXGetProcAddressARB(const unsigned char* name) {
    static const auto real = Real<ProcAddress>("glXGetProcAddressARB");
    return Resolve(real, name);
}
