// The splash, the main menu and the help pages.

#include "app/kestrovane.h"

namespace kestrovane {

void TKestrovane::ConnectPresentationEvents() {}

}  // namespace kestrovane
