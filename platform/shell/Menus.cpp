/*
 * Menus are heap objects whose pointers serve as handles, and a set of live ones guards every
 * handle use, so stale or foreign handles fail with ERROR_INVALID_MENU_HANDLE. InsertMenuW builds
 * an item description and goes through InsertMenuItemW. One recursive mutex covers the set, the
 * menus and the failure hook, because DestroyMenu and menuTree call themselves for sub-menus while
 * holding it.
 */
#include "platform/shell/Menus.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/base/LastError.h"
#include "platform/text/CodePages.h"

namespace {

// One entry of a menu; fields not named in the caller's fMask keep these defaults.
struct Item {
    UINT id = 0;
    UINT type = MFT_STRING;
    UINT state = MFS_ENABLED;
    std::wstring text;
    HBITMAP bitmap = nullptr;
    HMENU submenu = nullptr;
};

struct Menu {
    std::vector<Item> items;
};

std::recursive_mutex menusMutex;
std::set<Menu*> liveMenuSet;
// Set by failNextMenuInsertion and cleared when it fires; insertionsBeforeFailure counts the
// insertions still allowed before it.
std::optional<DWORD> nextInsertionFailure;
unsigned insertionsBeforeFailure = 0;

Menu* live(HMENU handle)
{
    // Membership is tested on the pointer value alone, so nothing is read through a handle until
    // it is known live.
    auto* menu = static_cast<Menu*>(handle);
    if (liveMenuSet.count(menu) != 0)
        return menu;
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return nullptr;
}

Item itemOf(const MENUITEMINFOW& info)
{
    Item item;
    if (info.fMask & MIIM_ID)
        item.id = info.wID;
    if (info.fMask & (MIIM_FTYPE | MIIM_TYPE))
        item.type = info.fType;
    if (info.fMask & MIIM_STATE)
        item.state = info.fState;
    // MIIM_TYPE carries both type and text; a separator keeps no text, and a null text leaves it
    // empty.
    if ((info.fMask & (MIIM_STRING | MIIM_TYPE)) && info.dwTypeData != nullptr && !(item.type & MFT_SEPARATOR))
        item.text = info.dwTypeData;
    if (info.fMask & MIIM_BITMAP)
        item.bitmap = info.hbmpItem;
    if (info.fMask & MIIM_SUBMENU)
        item.submenu = info.hSubMenu;
    return item;
}

// Where an item goes; false (last error set) when the command id is not in the menu.
bool insertionPoint(const Menu& menu, UINT item, BOOL byPosition, std::size_t& at)
{
    if (byPosition) {
        // Clamped, so position 7 in a three-item menu becomes 3 and the item is appended.
        at = std::min<std::size_t>(item, menu.items.size());
        return true;
    }
    for (at = 0; at < menu.items.size(); ++at) {
        // Items that open a sub-menu are skipped, so a command id is looked up only among plain
        // items.
        if (menu.items[at].id == item && menu.items[at].submenu == nullptr)
            return true;
    }
    SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
    return false;
}

bool takeInsertionFailure()
{
    if (!nextInsertionFailure)
        return false;
    // With failNextMenuInsertion(5, 2) the first two insertions pass and the third fails with last
    // error 5, after which the hook is gone.
    if (insertionsBeforeFailure > 0) {
        --insertionsBeforeFailure;
        return false;
    }
    SetLastError(*nextInsertionFailure);
    nextInsertionFailure.reset();
    return true;
}

} // namespace

HMENU CreatePopupMenu()
{
    std::lock_guard<std::recursive_mutex> lock(menusMutex);
    auto* menu = new Menu();
    liveMenuSet.insert(menu);
    return menu;
}

BOOL DestroyMenu(HMENU handle)
{
    std::lock_guard<std::recursive_mutex> lock(menusMutex);
    Menu* menu = live(handle);
    if (menu == nullptr)
        return FALSE;
    // Sub-menus are destroyed first, each through the same live check, so their handles leave the
    // set too.
    for (const Item& item : menu->items) {
        if (item.submenu != nullptr)
            DestroyMenu(item.submenu);
    }
    liveMenuSet.erase(menu);
    delete menu;
    return TRUE;
}

BOOL InsertMenuItemW(HMENU handle, UINT item, BOOL byPosition, LPCMENUITEMINFOW info)
{
    std::lock_guard<std::recursive_mutex> lock(menusMutex);
    Menu* menu = live(handle);
    if (menu == nullptr)
        return FALSE;
    if (info == nullptr || info->cbSize < sizeof(MENUITEMINFOW)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::size_t at = 0;
    // The hook is consulted before the position lookup, so an insertion whose command id is not
    // found still uses up one allowed insertion.
    if (takeInsertionFailure() || !insertionPoint(*menu, item, byPosition, at))
        return FALSE;
    menu->items.insert(menu->items.begin() + static_cast<std::ptrdiff_t>(at), itemOf(*info));
    return TRUE;
}

BOOL InsertMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR idOrSubMenu, LPCWSTR text)
{
    MENUITEMINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_STRING;
    // Only the separator bit is kept as type; MF_GRAYED | MF_DISABLED (3) equals MFS_GRAYED.
    info.fType = flags & MF_SEPARATOR;
    info.fState = flags & (MF_GRAYED | MF_DISABLED);
    info.dwTypeData = const_cast<LPWSTR>(text);
    // A popup's idOrSubMenu is the sub-menu handle and the item keeps id 0; otherwise it is the
    // command id.
    if (flags & MF_POPUP) {
        info.fMask |= MIIM_SUBMENU;
        info.hSubMenu = reinterpret_cast<HMENU>(idOrSubMenu);
    } else {
        info.fMask |= MIIM_ID;
        info.wID = static_cast<UINT>(idOrSubMenu);
    }
    return InsertMenuItemW(menu, position, (flags & MF_BYPOSITION) != 0, &info);
}

int GetMenuItemCount(HMENU handle)
{
    std::lock_guard<std::recursive_mutex> lock(menusMutex);
    const Menu* menu = live(handle);
    return menu != nullptr ? static_cast<int>(menu->items.size()) : -1;
}

namespace standin {

nlohmann::json menuTree(HMENU handle)
{
    std::lock_guard<std::recursive_mutex> lock(menusMutex);
    const Menu* menu = live(handle);
    if (menu == nullptr)
        return nullptr;
    nlohmann::json tree = nlohmann::json::array();
    for (const Item& item : menu->items) {
        nlohmann::json row{{"id", item.id},
                           {"type", item.type},
                           {"state", item.state},
                           {"text", utf16ToUtf8(item.text)},
                           {"bitmap", reinterpret_cast<std::uintptr_t>(item.bitmap)}};
        if (const auto bitmap = bitmapOf(item.bitmap))
            row["bitmapSize"] = {bitmap->width, bitmap->height};
        if (item.submenu != nullptr)
            row["submenu"] = menuTree(item.submenu);
        tree.push_back(row);
    }
    return tree;
}

void failNextMenuInsertion(DWORD error, unsigned after)
{
    std::lock_guard<std::recursive_mutex> lock(menusMutex);
    nextInsertionFailure = error;
    insertionsBeforeFailure = after;
}

long liveMenus()
{
    std::lock_guard<std::recursive_mutex> lock(menusMutex);
    return static_cast<long>(liveMenuSet.size());
}

} // namespace standin
