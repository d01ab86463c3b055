#include "shell/Kestrune/ClassFactory.h"

#include "shell/Kestrune/ExplorerCommandHandler.h"

namespace qm::kestrune {

HRESULT ClassFactory::CreateInstance(IUnknown* outer, REFIID riid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    (void)outer; // not looked at: a caller that asks for aggregation gets a plain command
    return guardedCall([&riid, object] { return queryAndRelease(new ExplorerCommandHandler(), riid, object); });
}

HRESULT ClassFactory::LockServer(BOOL lock)
{
    lock ? moduleAddRef() : moduleRelease();
    return S_OK;
}

} // namespace qm::kestrune
