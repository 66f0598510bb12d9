/*
 * Turns a failure thrown by a handler into a log entry, an error box and a false result. The catch
 * blocks only pick the text; the log gets it unchanged, the box with its full stop.
 */
#include "platform/widgets/handler_guard.h"

#include <exception>
#include <new>

#include "platform/exceptions.h"
#include "platform/log.h"
#include "platform/widgets/prompts.h"

namespace kestrovane {

std::string ExceptionDisplayText(const std::string& message) {
    // "Done" becomes "Done.", while "Done!" stays, as "!" sorts before "."; the cast makes bytes
    // above 0x7F count as later.
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + ".";
    return message;
}

bool RunGuarded(Prompts& prompts, const std::function<void()>& body) {
    std::string message;
    try {
        body();
        return true;
    } catch (const EAbort&) {
        return false;
    } catch (const Exception& error) {
        message = error.what();
    } catch (const std::bad_alloc&) {
        message = "Out of memory";
    } catch (const std::exception& error) {
        message = error.what();
    }
    qCInfo(LogPlatform, "a handler failed: %s", message.c_str());
    // Shown outside the catch block: the box runs a nested event loop.
    prompts.ShowError(ExceptionDisplayText(message));
    return false;
}

}  // namespace kestrovane
