// Kernel handles of the stand-in. Every area (files, processes, pipes, events, completion
// ports ...) keeps its objects in one table, so CloseHandle and the waits work on all of them.
#pragma once

#include <memory>

#include "platform/base/LastError.h"

#define WAIT_OBJECT_0 0x00000000u
#define WAIT_ABANDONED 0x00000080u
#define WAIT_FAILED 0xFFFFFFFFu

BOOL CloseHandle(HANDLE handle);
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);

namespace standin {

class HandleObject {
public:
    virtual ~HandleObject() = default;
    // Waits until the object is signalled: WAIT_OBJECT_0, WAIT_TIMEOUT, or WAIT_FAILED with
    // the last error set. Objects that cannot be waited on keep this default.
    virtual DWORD wait(DWORD milliseconds);
    // Called once when the last handle to the object is closed, before it is released.
    virtual void close() {}
};

// Enters an object into the table and returns its new handle (never null or
// INVALID_HANDLE_VALUE).
HANDLE registerHandle(std::shared_ptr<HandleObject> object);

// The object behind a handle, or null (with ERROR_INVALID_HANDLE set) when the handle is
// unknown or holds another kind of object.
std::shared_ptr<HandleObject> lookUpHandle(HANDLE handle);

template <typename T>
std::shared_ptr<T> lookUpHandleAs(HANDLE handle)
{
    auto object = std::dynamic_pointer_cast<T>(lookUpHandle(handle));
    if (!object)
        SetLastError(ERROR_INVALID_HANDLE);
    return object;
}

} // namespace standin
