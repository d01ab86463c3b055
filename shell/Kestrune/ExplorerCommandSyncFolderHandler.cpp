/*
 * A leaf command built from one menu entry: its title is the entry text, its icon is chosen by the
 * entry identifier, it reports enabled with default flags and no sub-commands, and Invoke passes
 * the identifier and the stored selection to sendMenuCommand.
 */
#include "shell/Kestrune/ExplorerCommandSyncFolderHandler.h"

#include <utility>

#include "shell/menu/MenuConversation.h"

namespace qm::kestrune {
namespace {

// The picture of an entry, by its identifier.
int iconNumberOf(const std::wstring& id)
{
    static const struct {
        const wchar_t* id;
        int icon;
    } kIcons[] = {{L"0", 113}, {L"1", 112}, {L"2", 111}};
    // Exact match on the identifier, so L"1" gives 112; any other identifier, the empty one
    // included, gets kRootIcon.
    for (const auto& row : kIcons) {
        if (id == row.id)
            return row.icon;
    }
    return kRootIcon;
}

} // namespace

ExplorerCommandSyncFolderHandler::ExplorerCommandSyncFolderHandler(std::wstring text, std::wstring id,
                                                                   std::wstring paths)
    : text(std::move(text)), id(std::move(id)), paths(std::move(paths))
{
}

HRESULT ExplorerCommandSyncFolderHandler::GetTitle(IShellItemArray*, LPWSTR* name)
{
    return SHStrDupW(text.c_str(), name);
}

HRESULT ExplorerCommandSyncFolderHandler::GetIcon(IShellItemArray*, LPWSTR* icon)
{
    return copyIconReference(iconNumberOf(id), icon);
}

HRESULT ExplorerCommandSyncFolderHandler::GetState(IShellItemArray*, BOOL, EXPCMDSTATE* state)
{
    if (state == nullptr)
        return E_POINTER;
    *state = ECS_ENABLED;
    return S_OK;
}

HRESULT ExplorerCommandSyncFolderHandler::Invoke(IShellItemArray*, IBindCtx*)
{
    return guardedCall([this] {
        // Any exception from building the text or from sendMenuCommand becomes an HRESULT through
        // guardedCall.
        sendMenuCommand(L"MENU_COMMAND:" + id, paths);
        return S_OK;
    });
}

HRESULT ExplorerCommandSyncFolderHandler::GetFlags(EXPCMDFLAGS* flags)
{
    if (flags == nullptr)
        return E_POINTER;
    *flags = ECF_DEFAULT;
    return S_OK;
}

HRESULT ExplorerCommandSyncFolderHandler::EnumSubCommands(IEnumExplorerCommand**)
{
    return E_NOTIMPL;
}

} // namespace qm::kestrune
