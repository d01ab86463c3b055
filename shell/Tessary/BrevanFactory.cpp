/*
 * Class factory that counts itself in the module while it lives and creates Tessary objects;
 * QISearch answers IClassFactory and IUnknown from the table.
 */
#include "shell/Tessary/BrevanFactory.h"

#include <new>

#include "shell/Tessary/ModuleCount.h"
#include "shell/Tessary/RefCount.h"
#include "shell/Tessary/TessaryObject.h"

namespace qm::shell {

BrevanFactory::BrevanFactory()
{
    moduleAddRef();
}

BrevanFactory::~BrevanFactory()
{
    moduleRelease();
}

HRESULT BrevanFactory::QueryInterface(REFIID riid, void** object)
{
    static const QITAB table[] = {{&IID_IClassFactory, 0}, {nullptr, 0}};
    return QISearch(this, table, riid, object);
}

ULONG BrevanFactory::AddRef()
{
    return static_cast<ULONG>(++refs_);
}

ULONG BrevanFactory::Release()
{
    return dropReference(refs_, this);
}

HRESULT BrevanFactory::CreateInstance(IUnknown* outer, REFIID riid, void** object)
{
    // Nulled first, so a refused aggregation leaves the output null.
    if (object != nullptr)
        *object = nullptr;
    if (outer != nullptr)
        return CLASS_E_NOAGGREGATION;
    // A failed allocation gives E_OUTOFMEMORY instead of an exception crossing the COM boundary.
    auto* created = new (std::nothrow) Tessary();
    if (created == nullptr)
        return E_OUTOFMEMORY;
    // Per-monitor DPI awareness is requested each time an object is made; the result is ignored.
    SetProcessDpiAwareness(PROCESS_PER_MONITOR_DPI_AWARE);
    const HRESULT result = created->QueryInterface(riid, object);
    created->Release();
    return result;
}

HRESULT BrevanFactory::LockServer(BOOL lock)
{
    lock ? moduleAddRef() : moduleRelease();
    return S_OK;
}

} // namespace qm::shell
