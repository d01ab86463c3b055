// The class factory of both classes the module serves.
#pragma once

#include <atomic>

#include "platform/win32.h"

namespace qm::shell {

// Implements IClassFactory directly, with its own atomic reference count and interface table.
class BrevanFactory : public IClassFactory {
public:
    // Construction and destruction add and drop one module reference, so a live factory keeps the
    // module count above zero.
    BrevanFactory();
    virtual ~BrevanFactory();
    BrevanFactory(const BrevanFactory&) = delete;
    BrevanFactory& operator=(const BrevanFactory&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override;
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

private:
    // Starts at 1 for the creator, who gives it up with Release.
    std::atomic<LONG> refs_{1};
};

} // namespace qm::shell
