#pragma once
// "kestrovane.form": what the form does at start-up and on the way through
// the playlist. Quiet by default (see platform/log.h).

#include <QLoggingCategory>

namespace kestrovane {

Q_DECLARE_LOGGING_CATEGORY(LogForm)

}  // namespace kestrovane
