// The menu's pictures: PNG resources of this module, scaled to the screen's DPI and turned into
// bitmap handles for the menu entries.
#pragma once

#include <vector>

#include "platform/win32.h"

namespace qm::shell {

// A DPI-scaled 32-bit bitmap of the picture, or null. The handle stays owned by this module:
// one per picture and DPI is kept and freed when the module is unloaded, since menus do not
// free their entries' bitmaps and Explorer lives long.
HBITMAP loadMenuBitmap(UINT resourceId);
// The bytes of the module's "PNG" resource of that id; empty when there is none.
std::vector<BYTE> loadPngResource(HMODULE module, UINT resourceId);

} // namespace qm::shell
