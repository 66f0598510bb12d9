/*
 * Defines the log category the media sources share.
 */
#include "media/media_log.h"

namespace kestrovane {

// Debug and info messages stay off until logging rules enable them.
Q_LOGGING_CATEGORY(LogMedia, "kestrovane.media", QtWarningMsg)

}  // namespace kestrovane
