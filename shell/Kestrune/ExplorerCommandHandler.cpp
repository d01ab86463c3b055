#include "shell/Kestrune/ExplorerCommandHandler.h"

#include <string>
#include <utility>

#include "shell/Kestrune/ExplorerCommandEnumerator.h"
#include "shell/Kestrune/ExplorerCommandSyncFolderHandler.h"
#include "shell/menu/MenuConversation.h"

namespace qm::kestrune {
namespace {

constexpr LONG kHasSubCommands = 1;
constexpr LONG kNothingOffered = 4;
const wchar_t kTitle[] = L"Trovik同步空间";

// The items' file-system paths joined by U+001E; items whose path cannot be had are left out.
// False when the items cannot be counted.
bool selectionOf(IShellItemArray* items, std::wstring& selection)
{
    DWORD count = 0;
    if (FAILED(items->GetCount(&count)))
        return false;
    for (DWORD index = 0; index < count; ++index) {
        IShellItem* item = nullptr;
        if (FAILED(items->GetItemAt(index, &item)) || item == nullptr)
            continue;
        LPWSTR path = nullptr;
        if (SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &path)) && path != nullptr) {
            if (!selection.empty())
                selection += wchar_t(0x1E);
            selection += path;
        }
        CoTaskMemFree(path);
        item->Release();
    }
    return true;
}

} // namespace

LONG ExplorerCommandHandler::collectSubCommands(IShellItemArray* items)
{
    std::wstring selection;
    CommandList made;
    LONG state = kNothingOffered;
    if (items == nullptr || selectionOf(items, selection)) {
        for (const MenuItem& item : queryMenuItems(selection).items)
            made.append(new ExplorerCommandSyncFolderHandler(item.text, item.id, selection));
        state = made.empty() ? kNothingOffered : kHasSubCommands;
    }
    std::lock_guard<std::mutex> guard(lock);
    stateValue = state;
    std::swap(subCommands, made); // the earlier sub-commands go with `made`
    return state;
}

HRESULT ExplorerCommandHandler::GetTitle(IShellItemArray* items, LPWSTR* name)
{
    return guardedCall([this, items, name] {
        if (collectSubCommands(items) == kNothingOffered)
            return E_NOTIMPL;
        return SHStrDupW(kTitle, name);
    });
}

HRESULT ExplorerCommandHandler::GetIcon(IShellItemArray*, LPWSTR* icon)
{
    return copyIconReference(kRootIcon, icon);
}

// GetState and GetFlags flip the one flag `alternate`: with it set, GetState hides the command
// and GetFlags reports the state value; with it clear, GetState reports the state value and
// GetFlags hides the label. A fresh root with sub-commands answers GetState 1, GetFlags 1,
// GetFlags 4, GetState 2.
HRESULT ExplorerCommandHandler::GetState(IShellItemArray*, BOOL, EXPCMDSTATE* state)
{
    if (state == nullptr)
        return E_POINTER;
    std::lock_guard<std::mutex> guard(lock);
    *state = alternate ? ECS_HIDDEN : static_cast<EXPCMDSTATE>(stateValue);
    alternate = !alternate;
    return S_OK;
}

HRESULT ExplorerCommandHandler::Invoke(IShellItemArray*, IBindCtx*)
{
    return S_OK;
}

HRESULT ExplorerCommandHandler::GetFlags(EXPCMDFLAGS* flags)
{
    if (flags == nullptr)
        return E_POINTER;
    std::lock_guard<std::mutex> guard(lock);
    *flags = alternate ? static_cast<EXPCMDFLAGS>(stateValue) : ECF_HIDELABEL;
    alternate = !alternate;
    return S_OK;
}

HRESULT ExplorerCommandHandler::EnumSubCommands(IEnumExplorerCommand** commands)
{
    if (commands == nullptr)
        return E_POINTER;
    *commands = nullptr;
    return guardedCall([this, commands] {
        CommandList taken;
        {
            std::lock_guard<std::mutex> guard(lock);
            std::swap(taken, subCommands);
        }
        if (taken.empty())
            return E_NOTIMPL;
        auto* enumerator = new ExplorerCommandEnumerator(std::move(taken));
        return queryAndRelease(enumerator, IID_IEnumExplorerCommand, reinterpret_cast<void**>(commands));
    });
}

} // namespace qm::kestrune
