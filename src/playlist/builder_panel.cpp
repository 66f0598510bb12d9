// The playlist builder panel.

#include "app/kestrovane.h"

namespace kestrovane {

void TKestrovane::ConnectBuilderEvents() {}

}  // namespace kestrovane
