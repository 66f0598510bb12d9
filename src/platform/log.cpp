/*
 * Warnings and worse pass this category until logging rules enable more.
 */
#include "platform/log.h"

namespace kestrovane {

Q_LOGGING_CATEGORY(LogPlatform, "kestrovane.platform", QtWarningMsg)

}  // namespace kestrovane
