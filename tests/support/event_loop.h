#pragma once
// Waiting in a test for what the event loop brings about, bounded.

#include <functional>

namespace kestrovane::test {

// Runs the event loop until done() holds or timeoutMs has passed; true when done.
bool ProcessEventsUntil(const std::function<bool()>& done, int timeoutMs);
// Runs the event loop for ms milliseconds.
void ProcessEventsFor(int ms);

}  // namespace kestrovane::test
