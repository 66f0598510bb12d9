// Stands in for an OpenGL driver that is slow to set up (a loaded machine, a
// slow driver): preloaded, it holds up the first making current of a GLX
// context on any thread but the main one by KESTROVANE_SLOW_GL_MS
// milliseconds. The video surface makes its context on a thread of its own.
// With KESTROVANE_SLOW_SWAP_MS, each frame put on the screen from any thread
// but the main one takes that long, as a big frame does with a software
// renderer on a small machine.

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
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
