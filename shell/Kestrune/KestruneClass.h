// The one class the module serves: the root command of Explorer's newer context menu.
#pragma once

#include "platform/win32.h"

namespace qm::kestrune {

// {4E493BA1-F4AD-4E27-A721-6799D5A54728}
inline constexpr CLSID kExplorerCommandClass = {0x4E493BA1, 0xF4AD, 0x4E27, {0xA7, 0x21, 0x67, 0x99, 0xD5, 0xA5, 0x47, 0x28}};

} // namespace qm::kestrune
