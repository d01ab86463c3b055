// The reference count of a COM object made in this process: one count for every interface the
// object implements, starting at 1 for its maker; the last Release deletes the object.
#pragma once

#include <atomic>

#include "platform/com/ComBase.h"

namespace standin {

template <typename... Interfaces>
class RefCounted : public Interfaces... {
public:
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG left = --references_;
        if (left == 0)
            delete this;
        return left;
    }

protected:
    virtual ~RefCounted() = default;

private:
    std::atomic<ULONG> references_{1};
};

} // namespace standin
