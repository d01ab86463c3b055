// One sub-command: a menu entry the sync program offered for a selection. Picking it sends the
// entry back with the selection it was offered for.
#pragma once

#include <string>

#include "shell/Kestrune/ExplorerCommandBase.h"

namespace qm::kestrune {

class ExplorerCommandSyncFolderHandler : public ExplorerCommandBase {
public:
    ExplorerCommandSyncFolderHandler(std::wstring text, std::wstring id, std::wstring paths);

    HRESULT STDMETHODCALLTYPE GetTitle(IShellItemArray* items, LPWSTR* name) override;
    HRESULT STDMETHODCALLTYPE GetIcon(IShellItemArray* items, LPWSTR* icon) override;
    HRESULT STDMETHODCALLTYPE GetState(IShellItemArray* items, BOOL okToBeSlow, EXPCMDSTATE* state) override;
    // Sends "MENU_COMMAND:<id>:<paths>" at once; the items passed now are not looked at.
    HRESULT STDMETHODCALLTYPE Invoke(IShellItemArray* items, IBindCtx* context) override;
    HRESULT STDMETHODCALLTYPE GetFlags(EXPCMDFLAGS* flags) override;
    HRESULT STDMETHODCALLTYPE EnumSubCommands(IEnumExplorerCommand** commands) override;

private:
    // Set once at creation, read only afterwards: no lock needed.
    const std::wstring text;
    const std::wstring id;
    const std::wstring paths;
};

} // namespace qm::kestrune
