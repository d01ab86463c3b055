// The built-in shell-link class (CLSID_ShellLink): reads and writes the stand-in's link files.
#pragma once

#include "platform/com/ShellLinkInterfaces.h"

namespace standin {

HRESULT createShellLinkObject(REFIID riid, void** object);

} // namespace standin
