// "Last Notices": what the notices said, for someone who comes by after they
// have gone from the screen (a notice shown while something plays goes by
// itself), newest first with their times.

#include "app/kestrovane.h"
#include "platform/widgets/prompts.h"

namespace kestrovane {

void TKestrovane::LastNotices1Click() { Ask().ShowText("Last Notices", Ask().Notices().Report()); }

}  // namespace kestrovane
