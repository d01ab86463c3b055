// The copy hook: a sync root folder may not be moved, copied, renamed or deleted.
#pragma once

#include "platform/win32.h"

namespace qm::shell {

// IDYES to let the operation go on; IDCANCEL (after the warning box, and a logged warning) when
// the source is one of the current user's sync roots. Null paths count as empty.
UINT copyHookVerdict(UINT operation, PCWSTR source, PCWSTR destination);

} // namespace qm::shell
