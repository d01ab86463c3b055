#include "shell/Kestrune/ClassFactory.h"

#include "shell/Kestrune/ExplorerCommandHandler.h"

namespace qm::kestrune {

HRESULT ClassFactory::CreateInstance(IUnknown* outer, REFIID riid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    if (outer != nullptr)
        return CLASS_E_NOAGGREGATION;
    return guardedCall([&riid, object] { return queryAndRelease(new ExplorerCommandHandler(), riid, object); });
}

HRESULT ClassFactory::LockServer(BOOL lock)
{
    lock ? moduleAddRef() : moduleRelease();
    return S_OK;
}

} // namespace qm::kestrune
