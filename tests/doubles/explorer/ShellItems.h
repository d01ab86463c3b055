// Explorer's selected items as the command extension receives them: an item array over paths,
// with the faults a caller can meet (the count cannot be read, an item or its path cannot be
// had). Objects are made with a reference and freed by their last Release.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "platform/win32.h"

namespace qmtest {

class ShellItemArray : public IShellItemArray {
public:
    // A path of "!item" fails GetItemAt, "!path" fails GetDisplayName.
    explicit ShellItemArray(std::vector<std::wstring> paths, bool countFails = false);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE BindToHandler(IBindCtx*, REFGUID, REFIID, void**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetPropertyStore(GETPROPERTYSTOREFLAGS, REFIID, void**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetPropertyDescriptionList(REFPROPERTYKEY, REFIID, void**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetAttributes(SIATTRIBFLAGS, SFGAOF, SFGAOF*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetCount(DWORD* count) override;
    HRESULT STDMETHODCALLTYPE GetItemAt(DWORD index, IShellItem** item) override;
    HRESULT STDMETHODCALLTYPE EnumItems(IEnumShellItems**) override { return E_NOTIMPL; }

    // Items made by GetItemAt and not yet released (all arrays together).
    static long liveItems();

private:
    virtual ~ShellItemArray() = default;

    std::atomic<ULONG> refs_{1};
    std::vector<std::wstring> paths_;
    bool countFails_;
};

} // namespace qmtest
