// What the classic context menu adds to Explorer's menu: a separator, a popup entry with the
// title and its picture, a separator, and in the popup one entry per menu item.
#pragma once

#include <string>
#include <vector>

#include "platform/win32.h"
#include "shell/menu/MenuItems.h"

namespace qm::shell {

// Inserts a separator by position; the system's success flag.
BOOL insertMenuSeparator(HMENU menu, UINT position);
// The whole layout at the position; the count of popup entries as a success code, or the
// failure of an insertion (entries inserted before it stay; a popup not inserted is destroyed).
HRESULT addMenuLayout(HMENU menu, UINT position, UINT firstCommand, const std::wstring& title,
                      const std::vector<MenuItem>& items);

} // namespace qm::shell
