// The module's count of live objects and server locks. It never falls below 0: a release
// without its reference is a fault that ends the process.
#pragma once

#include "platform/win32.h"

namespace qm::kestrune {

void moduleAddRef();
void moduleRelease();
LONG moduleCount();

} // namespace qm::kestrune
