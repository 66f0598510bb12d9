#pragma once
// The one guard through which every event handler runs: a failure leaves the
// handler at the failing step, is shown with the exception display, and the
// program runs on with the state that the finished steps left.

#include <functional>
#include <string>

namespace kestrovane {

class Prompts;

// The exception display's text: the message, with a full stop appended when
// its last character comes after "." in character-code order.
std::string ExceptionDisplayText(const std::string& message);

// Runs body; any exception it throws is shown through prompts.ShowError,
// except EAbort, which ends body silently.
// Returns true when body finished without an exception.
bool RunGuarded(Prompts& prompts, const std::function<void()>& body);

}  // namespace kestrovane
