// The object behind both classes of the module: the copy hook and the classic context menu,
// three faces of one object with one reference count.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "platform/win32.h"
#include "shell/menu/MenuItems.h"

namespace qm::shell {

class Tessary : public ICopyHookW, public IShellExtInit, public IContextMenu {
public:
    Tessary();
    virtual ~Tessary();
    Tessary(const Tessary&) = delete;
    Tessary& operator=(const Tessary&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    UINT STDMETHODCALLTYPE CopyCallback(HWND owner, UINT operation, UINT flags, PCWSTR source, DWORD sourceAttributes,
                                        PCWSTR destination, DWORD destinationAttributes) override;

    // The classic context menu: the selection, the sync program's entries laid out as one popup,
    // and the picked entry sent back.
    HRESULT STDMETHODCALLTYPE Initialize(PCIDLIST_ABSOLUTE folder, IDataObject* selection, HKEY progId) override;
    HRESULT STDMETHODCALLTYPE QueryContextMenu(HMENU menu, UINT index, UINT firstCommand, UINT lastCommand,
                                               UINT flags) override;
    HRESULT STDMETHODCALLTYPE InvokeCommand(CMINVOKECOMMANDINFO* command) override;
    HRESULT STDMETHODCALLTYPE GetCommandString(UINT_PTR command, UINT type, UINT* reserved, CHAR* name,
                                               UINT size) override;

private:
    std::atomic<LONG> refs_{1};
    std::wstring selectedPaths;
    std::wstring title;
    std::vector<MenuItem> items;
};

} // namespace qm::shell
