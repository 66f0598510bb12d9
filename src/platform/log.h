#pragma once
// The program's log: one category per layer (kestrovane.platform,
// kestrovane.media, kestrovane.form), quiet by default. Warnings show always
// (there are none in ordinary running); the rest shows when it is switched
// on, without a rebuild, e.g. QT_LOGGING_RULES="kestrovane.*=true".

#include <QLoggingCategory>

namespace kestrovane {

// "kestrovane.platform": the platform pieces, and every failure a handler
// ends with (the message the user is shown).
Q_DECLARE_LOGGING_CATEGORY(LogPlatform)

}  // namespace kestrovane
