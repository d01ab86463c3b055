// The Windows Runtime interfaces of the system, as this project's stand-in provides them.
// Include this where Windows code would include the runtime's projection headers.
#pragma once

#include "platform/winrt/StorageItems.h"
#include "platform/winrt/StorageProvider.h"
#include "platform/winrt/WinRtBase.h"
