// The current list display.

#include "app/kestrovane.h"

namespace kestrovane {

void TKestrovane::ConnectListDisplayEvents() {}

}  // namespace kestrovane
