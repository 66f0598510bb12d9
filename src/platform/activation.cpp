/*
 * Reads the decimal time after the last "_TIME" in a startup id, or gives nothing.
 */
#include "platform/activation.h"

namespace kestrovane {

std::optional<unsigned> StartupIdTime(const std::string& startupId) {
    const size_t at = startupId.rfind("_TIME");
    if (at == std::string::npos || at + 5 == startupId.size()) return std::nullopt;
    unsigned long long time = 0;
    for (size_t i = at + 5; i < startupId.size(); ++i) {
        const char c = startupId[i];
        if (c < '0' || c > '9') return std::nullopt;
        time = time * 10 + static_cast<unsigned>(c - '0');
        // Checked at each digit, so the 64-bit product never wraps: 4294967295 passes, 4294967296
        // is refused.
        if (time > 0xFFFFFFFFull) return std::nullopt;
    }
    return static_cast<unsigned>(time);
}

}  // namespace kestrovane
