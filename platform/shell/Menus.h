// Menus. There is no screen to show them on: a menu is a recorded tree of items that the host
// (a test playing Explorer) reads back with standin::menuTree. A test hook makes the next
// insertion fail with a chosen last error (0 included).
#pragma once

#include <nlohmann/json.hpp>

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"
#include "platform/com/ShellExtInterfaces.h"
#include "platform/gdi/Bitmaps.h"

// MENUITEMINFOW.fMask
#define MIIM_STATE 0x0001u
#define MIIM_ID 0x0002u
#define MIIM_SUBMENU 0x0004u
#define MIIM_CHECKMARKS 0x0008u
#define MIIM_TYPE 0x0010u
#define MIIM_DATA 0x0020u
#define MIIM_STRING 0x0040u
#define MIIM_BITMAP 0x0080u
#define MIIM_FTYPE 0x0100u

// Types and states (the MF_ forms of InsertMenuW share the values).
#define MFT_STRING 0x0000u
#define MFT_SEPARATOR 0x0800u
#define MFS_ENABLED 0x0000u
#define MFS_GRAYED 0x0003u
#define MFS_DISABLED MFS_GRAYED
#define MFS_CHECKED 0x0008u
#define MF_STRING 0x0000u
#define MF_GRAYED 0x0001u
#define MF_DISABLED 0x0002u
#define MF_POPUP 0x0010u
#define MF_BYCOMMAND 0x0000u
#define MF_BYPOSITION 0x0400u
#define MF_SEPARATOR 0x0800u

struct MENUITEMINFOW {
    UINT cbSize;
    UINT fMask;
    UINT fType;
    UINT fState;
    UINT wID;
    HMENU hSubMenu;
    HBITMAP hbmpChecked;
    HBITMAP hbmpUnchecked;
    ULONG_PTR dwItemData;
    LPWSTR dwTypeData;
    UINT cch;
    HBITMAP hbmpItem;
};
using LPCMENUITEMINFOW = const MENUITEMINFOW*;

HMENU CreatePopupMenu();
// Destroys the menu and its sub-menus.
BOOL DestroyMenu(HMENU menu);
// By position (an index past the end appends) or before the item with the command id
// (ERROR_MENU_ITEM_NOT_FOUND when there is none). ERROR_INVALID_MENU_HANDLE for a handle that is
// no live menu; ERROR_INVALID_PARAMETER for a null or short item description.
BOOL InsertMenuItemW(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOW info);
BOOL InsertMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR idOrSubMenu, LPCWSTR text);
// -1 (ERROR_INVALID_MENU_HANDLE) for a handle that is no live menu.
int GetMenuItemCount(HMENU menu);

namespace standin {

// The menu as [{"id", "type", "state", "text", "bitmap" (the handle as a number, 0 for none),
// "bitmapSize": [width, height] (for a live bitmap only), "submenu": [...]}]; null for a handle
// that is no live menu.
nlohmann::json menuTree(HMENU menu);
// The insertion after the next `after` ones fails with the error as last error and inserts
// nothing.
void failNextMenuInsertion(DWORD error, unsigned after = 0);
// Menus created and not yet destroyed in this process.
long liveMenus();

} // namespace standin
