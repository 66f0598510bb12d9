// Stands in for an OpenGL driver that is slow to set up (a loaded machine, a
// slow driver): preloaded, it holds up the first making current of a GLX
// context on any thread but the main one by KESTROVANE_SLOW_GL_MS
// milliseconds. The video surface makes its context on a thread of its own.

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
