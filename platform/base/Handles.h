// Kernel handles of the stand-in. Every area (files, processes, pipes, events, completion
// ports ...) keeps its objects in one table, so CloseHandle and the waits work on all of them.
#pragma once

#include <memory>

#include "platform/base/LastError.h"

#define WAIT_OBJECT_0 0x00000000u
#define WAIT_ABANDONED 0x00000080u
#define WAIT_FAILED 0xFFFFFFFFu

#define HANDLE_FLAG_INHERIT 0x00000001u

BOOL CloseHandle(HANDLE handle);
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
// The handle's flags: HANDLE_FLAG_INHERIT when it was created inheritable. Child processes
// receive only their standard handles, whatever the flag says.
BOOL GetHandleInformation(HANDLE handle, LPDWORD flags);

namespace standin {

class HandleObject {
public:
    virtual ~HandleObject() = default;
    // Waits until the object is signalled: WAIT_OBJECT_0, WAIT_TIMEOUT, or WAIT_FAILED with
    // the last error set. Objects that cannot be waited on keep this default.
    virtual DWORD wait(DWORD milliseconds);
    // Synchronous reads and writes (ReadFile/WriteFile dispatch here). Return TRUE and the byte
    // count, or FALSE with the last error set; objects that cannot be read or written keep
    // these defaults (ERROR_INVALID_HANDLE).
    virtual BOOL read(void* buffer, DWORD size, DWORD* done);
    virtual BOOL write(const void* data, DWORD size, DWORD* done);
    // The Linux descriptor that stands for the object when it is handed to a child process as a
    // standard handle (CreateProcessW with STARTF_USESTDHANDLES); -1 when it has none.
    virtual int descriptor() const { return -1; }
    // The descriptor that names the item itself, for questions about it that open no data
    // (an O_PATH one will do); -1 when the object stands for no file-system item.
    virtual int itemDescriptor() const { return -1; }
    // Called once when the handle is closed, before the table lets go of the object.
    virtual void close() {}
};

// Enters an object into the table and returns its new handle (never null or
// INVALID_HANDLE_VALUE). flags: HANDLE_FLAG_INHERIT when created inheritable.
HANDLE registerHandle(std::shared_ptr<HandleObject> object, DWORD flags = 0);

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
