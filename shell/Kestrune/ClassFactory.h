// The factory of the root command.
#pragma once

#include "shell/Kestrune/ComObject.h"

namespace qm::kestrune {

class ClassFactory : public ComObject<IClassFactory> {
public:
    // A new root command asked for the interface; an outer object is not looked at.
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override;
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;
};

} // namespace qm::kestrune
