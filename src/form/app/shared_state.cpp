/*
 * Creates the shared state on the heap and hands out references to it, counting unmatched
 * start-ups below zero.
 */
#include "app/shared_state.h"

#include "platform/exceptions.h"
#include "platform/paths.h"

namespace kestrovane {

namespace {
int moduleCounter = 0;
SharedState* moduleState = nullptr;
}  // namespace

SharedState& ModuleStartup() {
    if (moduleCounter-- == 0) moduleState = new SharedState();  // lives until the process ends
    return *moduleState;
}

void ModuleShutdown() {
    // After two start-ups the counter is -2; the second shut-down brings it to 0, and the swap
    // frees HomeDir's buffer.
    if (++moduleCounter == 0 && moduleState != nullptr) std::string().swap(moduleState->HomeDir);
}

SharedState& ModuleState() { return *moduleState; }

}  // namespace kestrovane
