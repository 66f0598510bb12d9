// The start-up option items and uninstall.

#include "app/kestrovane.h"

namespace kestrovane {

void TKestrovane::ConnectSettingsEvents() {}

}  // namespace kestrovane
