// The playlist chooser panel.

#include "app/kestrovane.h"

namespace kestrovane {

void TKestrovane::ConnectChooserEvents() {}

}  // namespace kestrovane
