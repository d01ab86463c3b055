// Explorer's selected items as the command extension receives them: an item array over paths,
// with the faults a caller can meet (the count cannot be read, an item or its path cannot be
// had). Objects are made with a reference and freed by their last Release.
#pragma once

#include <string>
#include <vector>

#include "platform/com/RefCounted.h"
#include "platform/win32.h"

namespace qmtest {

// The IUnknown of these doubles: one interface besides IUnknown, a count, deleted at 0.
template <typename Interface>
class CountedObject : public standin::RefCounted<Interface> {
public:
    explicit CountedObject(const IID& iid) : iid_(iid) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
    {
        if (object == nullptr)
            return E_POINTER;
        *object = riid == IID_IUnknown || riid == iid_ ? static_cast<Interface*>(this) : nullptr;
        if (*object == nullptr)
            return E_NOINTERFACE;
        this->AddRef();
        return S_OK;
    }

protected:
    virtual ~CountedObject() = default;

private:
    const IID& iid_;
};

class ShellItemArray : public CountedObject<IShellItemArray> {
public:
    // A path of "!item" fails GetItemAt, "!path" fails GetDisplayName.
    explicit ShellItemArray(std::vector<std::wstring> paths, bool countFails = false);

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
    std::vector<std::wstring> paths_;
    bool countFails_;
};

} // namespace qmtest
