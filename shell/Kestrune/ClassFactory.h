// The factory of the root command.
#pragma once

#include "shell/Kestrune/ComObject.h"

namespace qm::kestrune {

class ClassFactory : public ComObject<IClassFactory> {
public:
    // CLASS_E_NOAGGREGATION with an outer object: the command cannot be aggregated.
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override;
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;
};

} // namespace qm::kestrune
