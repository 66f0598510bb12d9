/*
 * Defines the form's log category, which passes warnings and worse by default.
 */
#include "app/form_log.h"

namespace kestrovane {

Q_LOGGING_CATEGORY(LogForm, "kestrovane.form", QtWarningMsg)

}  // namespace kestrovane
