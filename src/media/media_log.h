#pragma once
// "kestrovane.media": the media engine's options, its own warnings and
// errors, and each load and end of a clip with its timing. Quiet by default
// (see platform/log.h).

#include <QLoggingCategory>

namespace kestrovane {

Q_DECLARE_LOGGING_CATEGORY(LogMedia)

}  // namespace kestrovane
