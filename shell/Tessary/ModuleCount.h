// The module's count of live factories, objects and server locks, and its own handle.
#pragma once

#include "platform/win32.h"

namespace qm::shell {

void moduleAddRef();
void moduleRelease();
LONG moduleCount();

void keepModuleHandle(HMODULE module);
HMODULE moduleHandle();

} // namespace qm::shell
