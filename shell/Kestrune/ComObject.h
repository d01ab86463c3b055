// The module's COM object base: an interlocked reference count (1 at creation, the object
// deleted at 0), the module count held while the object lives, and the interface lookup over
// the class's one interface. Every object is agile (IAgileObject, a marker): it may be
// called from any thread and keeps its own state behind its own lock. Weak references and the
// free-threaded marshaller are not offered: those requests answer E_NOINTERFACE.
#pragma once

#include <atomic>
#include <new>

#include "platform/win32.h"
#include "shell/Kestrune/ModuleCount.h"

namespace qm::kestrune {

template <typename Interface>
const IID& interfaceId();
template <>
inline const IID& interfaceId<IClassFactory>() { return IID_IClassFactory; }
template <>
inline const IID& interfaceId<IExplorerCommand>() { return IID_IExplorerCommand; }
template <>
inline const IID& interfaceId<IEnumExplorerCommand>() { return IID_IEnumExplorerCommand; }

// Runs a method body that may allocate: an allocation failure becomes E_OUTOFMEMORY, any other
// exception E_FAIL; nothing leaves through the interface.
template <typename Body>
HRESULT guardedCall(Body body)
{
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

// Asks a fresh object (its creation reference) for an interface, then drops that reference.
template <typename Object>
HRESULT queryAndRelease(Object* created, REFIID riid, void** object)
{
    const HRESULT result = created->QueryInterface(riid, object);
    created->Release();
    return result;
}

// The interface also answers IUnknown.
template <typename Interface>
class ComObject : public Interface, public IAgileObject {
public:
    ComObject() { moduleAddRef(); }
    virtual ~ComObject() { moduleRelease(); }
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
    {
        if (object == nullptr)
            return E_POINTER;
        *object = nullptr;
        IUnknown* face = find(riid);
        if (face == nullptr)
            return E_NOINTERFACE;
        face->AddRef();
        *object = face;
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG left = --refs_;
        if (left == 0)
            delete this;
        return left;
    }

private:
    IUnknown* find(REFIID riid)
    {
        if (riid == IID_IUnknown || riid == interfaceId<Interface>())
            return static_cast<Interface*>(this);
        if (riid == IID_IAgileObject)
            return static_cast<IAgileObject*>(this);
        return nullptr;
    }

    std::atomic<ULONG> refs_{1};
};

} // namespace qm::kestrune
