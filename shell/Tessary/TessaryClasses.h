// The two classes the module serves, as Explorer names them in the registry.
#pragma once

#include "platform/win32.h"

namespace qm::shell {

// {A622C081-AE71-4458-BC85-CAE641439BFA}
inline constexpr CLSID kCopyHookClass = {0xA622C081, 0xAE71, 0x4458, {0xBC, 0x85, 0xCA, 0xE6, 0x41, 0x43, 0x9B, 0xFA}};
// {67BD5563-A306-4401-82E6-1F1F3B3402AC}
inline constexpr CLSID kContextMenuClass = {0x67BD5563, 0xA306, 0x4401, {0x82, 0xE6, 0x1F, 0x1F, 0x3B, 0x34, 0x02, 0xAC}};

} // namespace qm::shell
