// The reference count of the module's objects: interlocked, 1 at creation; the object is
// deleted when the count reaches 0.
#pragma once

#include <atomic>

#include "platform/win32.h"

namespace qm::shell {

template <typename Object>
ULONG dropReference(std::atomic<LONG>& count, Object* object)
{
    const LONG left = --count;
    if (left == 0)
        delete object;
    return static_cast<ULONG>(left);
}

} // namespace qm::shell
