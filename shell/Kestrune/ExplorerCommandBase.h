// What the root command and its sub-commands answer alike: no tool tip, no canonical name, and
// the icon as a reference into the outer client's resource library.
#pragma once

#include <string>

#include "platform/win32.h"
#include "shell/Kestrune/ComObject.h"

namespace qm::kestrune {

inline constexpr int kRootIcon = 110;

class ExplorerCommandBase : public ComObject<IExplorerCommand> {
public:
    HRESULT STDMETHODCALLTYPE GetToolTip(IShellItemArray* items, LPWSTR* tip) override;
    HRESULT STDMETHODCALLTYPE GetCanonicalName(GUID* name) override;

protected:
    // "<install folder>\dependent-file\BrevanResource.dll,-<number>" in task memory; a failed
    // copy is reported.
    static HRESULT copyIconReference(int number, LPWSTR* icon);
};

} // namespace qm::kestrune
