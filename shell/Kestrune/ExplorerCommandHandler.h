// The root command: the sync program's title and icon, with the entries it offers for the
// selection as sub-commands. Every title request asks the sync program anew.
#pragma once

#include <mutex>

#include "shell/Kestrune/CommandList.h"
#include "shell/Kestrune/ExplorerCommandBase.h"

namespace qm::kestrune {

class ExplorerCommandHandler : public ExplorerCommandBase {
public:
    // E_NOTIMPL (the name left alone) when the sync program offers nothing for the items.
    HRESULT STDMETHODCALLTYPE GetTitle(IShellItemArray* items, LPWSTR* name) override;
    HRESULT STDMETHODCALLTYPE GetIcon(IShellItemArray* items, LPWSTR* icon) override;
    // GetState and GetFlags share one flag that each call flips: see the source.
    HRESULT STDMETHODCALLTYPE GetState(IShellItemArray* items, BOOL okToBeSlow, EXPCMDSTATE* state) override;
    HRESULT STDMETHODCALLTYPE Invoke(IShellItemArray* items, IBindCtx* context) override;
    HRESULT STDMETHODCALLTYPE GetFlags(EXPCMDFLAGS* flags) override;
    // Hands the sub-commands of the last title request to a new enumerator; E_NOTIMPL when
    // there are none (also after they were handed out once).
    HRESULT STDMETHODCALLTYPE EnumSubCommands(IEnumExplorerCommand** commands) override;

private:
    // Asks the sync program for the items' entries and makes them the sub-commands (the
    // earlier ones are released first); the new state value.
    LONG collectSubCommands(IShellItemArray* items);

    std::mutex lock;
    CommandList subCommands;
    LONG stateValue = 0; // 1: has sub-commands; 4: nothing offered
    bool alternate = false;
};

} // namespace qm::kestrune
