/*
 * Checks the menu calls, which keep each menu as a tree that standin::menuTree returns as JSON and
 * count live menus in standin::liveMenus. It covers insertion by position and by command,
 * sub-menus destroyed with their parent, and insertions refused by the failure hook, a bad
 * position or a short cbSize.
 */
#include <string>

#include <gtest/gtest.h>

#include "platform/win32.h"
#include "tests/support/TestMachine.h"

namespace {

class MenusTest : public qmtest::MachineTest {};

MENUITEMINFOW stringItem(UINT id, const wchar_t* text, UINT state = MFS_ENABLED)
{
    MENUITEMINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = MIIM_ID | MIIM_FTYPE | MIIM_STATE | MIIM_STRING | MIIM_BITMAP;
    info.wID = id;
    info.fState = state;
    info.dwTypeData = const_cast<wchar_t*>(text);
    // The bitmap handle is just the number id * 16, so the tree shows which item it belongs to;
    // item 1 records bitmap 16.
    info.hbmpItem = reinterpret_cast<HBITMAP>(static_cast<std::uintptr_t>(id * 16));
    return info;
}

TEST_F(MenusTest, InsertionsBuildARecordedTree)
{
    const long before = standin::liveMenus();
    HMENU menu = CreatePopupMenu();
    HMENU sub = CreatePopupMenu();
    const MENUITEMINFOW first = stringItem(1, L"保持离线可用");
    const MENUITEMINFOW second = stringItem(2, L"b", MFS_DISABLED);
    ASSERT_TRUE(InsertMenuItemW(sub, 0, TRUE, &first));
    ASSERT_TRUE(InsertMenuItemW(sub, 0, TRUE, &second));  // before the first
    ASSERT_TRUE(InsertMenuItemW(sub, 1, FALSE, &second)); // before command 1
    ASSERT_TRUE(InsertMenuW(menu, 0xFFFFFFFF, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr));
    ASSERT_TRUE(InsertMenuW(menu, 0xFFFFFFFF, MF_BYPOSITION | MF_POPUP, reinterpret_cast<UINT_PTR>(sub), L"Title"));
    EXPECT_EQ(GetMenuItemCount(sub), 3);
    const nlohmann::json tree = standin::menuTree(menu);
    ASSERT_EQ(tree.size(), 2u);
    EXPECT_EQ(tree[0]["type"], MFT_SEPARATOR);
    EXPECT_EQ(tree[1]["text"], "Title");
    const nlohmann::json& items = tree[1]["submenu"];
    // The insertions leave ids 2, 2, 1. The second item went before the first at position 0, then
    // again by command before command 1.
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0]["id"], 2);
    EXPECT_EQ(items[0]["state"], MFS_DISABLED);
    EXPECT_EQ(items[1]["id"], 2);
    // An enabled string item records type 0 and state 0, the values of MFT_STRING and MFS_ENABLED.
    EXPECT_EQ(items[2], nlohmann::json({{"id", 1}, {"type", 0}, {"state", 0}, {"text", "保持离线可用"}, {"bitmap", 16}}));
    EXPECT_EQ(standin::liveMenus(), before + 2);
    EXPECT_TRUE(DestroyMenu(menu)); // with its sub-menu
    EXPECT_EQ(standin::liveMenus(), before);
    // The sub-menu died with its parent, so its count is -1 with ERROR_INVALID_MENU_HANDLE.
    EXPECT_EQ(GetMenuItemCount(sub), -1);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_MENU_HANDLE));
}

TEST_F(MenusTest, FailuresInsertNothing)
{
    HMENU menu = CreatePopupMenu();
    const MENUITEMINFOW item = stringItem(5, L"x");
    // Error 0 shows the hook still fails the insertion and sets the last error to 0, replacing
    // 12345.
    const DWORD errors[] = {ERROR_NOT_ENOUGH_MEMORY, 0};
    for (DWORD error : errors) {
        standin::failNextMenuInsertion(error);
        SetLastError(12345);
        EXPECT_FALSE(InsertMenuItemW(menu, 0, TRUE, &item));
        EXPECT_EQ(GetLastError(), error);
    }
    EXPECT_FALSE(InsertMenuItemW(menu, 99, FALSE, &item));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MENU_ITEM_NOT_FOUND));
    MENUITEMINFOW shortInfo = item;
    shortInfo.cbSize = 4;
    // A cbSize of 4 is too small for the structure, so the insertion is refused.
    EXPECT_FALSE(InsertMenuItemW(menu, 0, TRUE, &shortInfo));
    EXPECT_EQ(GetMenuItemCount(menu), 0);
    EXPECT_TRUE(InsertMenuItemW(menu, 0, TRUE, &item)); // the hook fails one insertion only
    EXPECT_TRUE(DestroyMenu(menu));
    // Once destroyed, the handle fails a second destroy and any insertion.
    EXPECT_FALSE(DestroyMenu(menu));
    EXPECT_FALSE(InsertMenuItemW(menu, 0, TRUE, &item));
}

} // namespace
