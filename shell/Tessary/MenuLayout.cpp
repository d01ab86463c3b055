/*
 * Lays out the classic menu inside the host's menu. addMenuLayout inserts a separator at the
 * position, a titled popup entry after it and a second separator after that, then fills the popup
 * through addPopupEntries. Each popup entry's command id is firstCommand plus its index, so the
 * offset the host later passes back is that item's index in the same vector. insertionFailure
 * turns a failed insertion into an HRESULT, read right after the call that failed.
 */
#include "shell/Tessary/MenuLayout.h"

#include "shell/Tessary/MenuBitmaps.h"

namespace qm::shell {
namespace {

constexpr UINT kTitlePicture = 116;

// The picture of an entry by its id; 0 for none.
UINT entryPicture(const std::wstring& id)
{
    static const struct {
        const wchar_t* id;
        UINT picture;
    } pictures[] = {{L"0", 115}, {L"1", 114}, {L"2", 117}};
    for (const auto& row : pictures) {
        if (id == row.id)
            return row.picture;
    }
    return 0;
}

// The failure of the last insertion. A failure that left no error code still fails.
HRESULT insertionFailure()
{
    const DWORD error = GetLastError();
    // A failed insertion can leave the last error at 0, and HRESULT_FROM_WIN32(0) is S_OK, so
    // E_FAIL keeps the result a failure.
    return error == 0 ? E_FAIL : HRESULT_FROM_WIN32(error);
}

MENUITEMINFOW entryInfo(UINT mask, const std::wstring& text, HBITMAP bitmap)
{
    MENUITEMINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = mask;
    info.fType = MFT_STRING;
    // The info points into the buffer of text, so it must be inserted while that string lives, as
    // each caller does.
    info.dwTypeData = const_cast<LPWSTR>(text.c_str());
    info.hbmpItem = bitmap;
    return info;
}

HRESULT addPopupEntries(HMENU popup, UINT firstCommand, const std::vector<MenuItem>& items)
{
    for (UINT k = 0; k < items.size(); ++k) {
        const MenuItem& item = items[k];
        const UINT picture = entryPicture(item.id);
        MENUITEMINFOW info = entryInfo(MIIM_STATE | MIIM_ID | MIIM_STRING | MIIM_BITMAP | MIIM_FTYPE, item.text,
                                       picture != 0 ? loadMenuBitmap(picture) : nullptr);
        info.fState = item.flags.find(L'd') != std::wstring::npos ? MFS_DISABLED : MFS_ENABLED;
        // With firstCommand 100 and three items, the ids are 100, 101 and 102, and the host
        // reports offsets 0 to 2.
        info.wID = firstCommand + k;
        if (!InsertMenuItemW(popup, k, TRUE, &info))
            return insertionFailure();
    }
    // The code field carries the count of entries, so three items give a success HRESULT with code
    // 3.
    return MAKE_HRESULT(SEVERITY_SUCCESS, 0, items.size());
}

} // namespace

BOOL insertMenuSeparator(HMENU menu, UINT position)
{
    return InsertMenuW(menu, position, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
}

HRESULT addMenuLayout(HMENU menu, UINT position, UINT firstCommand, const std::wstring& title,
                      const std::vector<MenuItem>& items)
{
    insertMenuSeparator(menu, position);
    HMENU popup = CreatePopupMenu();
    MENUITEMINFOW info = entryInfo(MIIM_SUBMENU | MIIM_STRING | MIIM_BITMAP | MIIM_FTYPE, title,
                                   loadMenuBitmap(kTitlePicture));
    info.hSubMenu = popup;
    // The popup goes at position + 1, right after the separator just inserted at position.
    if (!InsertMenuItemW(menu, position + 1, TRUE, &info)) {
        const HRESULT failure = insertionFailure();
        DestroyMenu(popup);
        return failure;
    }
    insertMenuSeparator(menu, position + 2);
    return addPopupEntries(popup, firstCommand, items);
}

} // namespace qm::shell
