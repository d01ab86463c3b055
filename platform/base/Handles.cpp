/*
 * Keeps every open handle in one process-wide table that maps its value to a shared HandleObject,
 * guarded by a single mutex. registerHandle hands out new values and records the inherit flag,
 * while lookUpHandle and the Win32 entry points find objects by value. CloseHandle removes the
 * entry before telling the object. The base HandleObject methods fail with ERROR_INVALID_HANDLE,
 * so objects that support no waiting, reading or writing reject those calls.
 */
#include "platform/base/Handles.h"

#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "platform/base/LastError.h"
#include "platform/system/Timing.h"

namespace standin {
namespace {

struct HandleTable {
    std::mutex mutex;
    std::unordered_map<std::uintptr_t, std::shared_ptr<HandleObject>> objects;
    std::unordered_set<std::uintptr_t> inheritable;
    std::uintptr_t next = 0x1000;
};

HandleTable& table()
{
    static HandleTable* instance = new HandleTable(); // lives until the process ends
    return *instance;
}

} // namespace

DWORD HandleObject::wait(DWORD)
{
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
}

BOOL HandleObject::read(void*, DWORD, DWORD* done)
{
    if (done != nullptr)
        *done = 0;
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}

BOOL HandleObject::write(const void*, DWORD, DWORD* done)
{
    if (done != nullptr)
        *done = 0;
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}

HANDLE registerHandle(std::shared_ptr<HandleObject> object, DWORD flags)
{
    auto& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    // Values start at 0x1000 and grow by 4 (0x1000, 0x1004, ...), so each is a multiple of 4 and
    // never null or INVALID_HANDLE_VALUE. A closed value is left behind and not reused by later
    // registrations.
    const std::uintptr_t value = t.next;
    t.next += 4;
    t.objects.emplace(value, std::move(object));
    if (flags & HANDLE_FLAG_INHERIT)
        t.inheritable.insert(value);
    return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<HandleObject> lookUpHandle(HANDLE handle)
{
    auto& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.objects.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == t.objects.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // Returns a copy of the shared pointer, so the object outlives a CloseHandle on another thread
    // while the caller still uses it.
    return it->second;
}

} // namespace standin

BOOL CloseHandle(HANDLE handle)
{
    std::shared_ptr<standin::HandleObject> object;
    {
        auto& t = standin::table();
        std::lock_guard<std::mutex> lock(t.mutex);
        auto it = t.objects.find(reinterpret_cast<std::uintptr_t>(handle));
        if (it == t.objects.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        // The object is taken out under the lock but closed after the lock is released, so close()
        // may itself use the table without deadlocking on the non-recursive mutex. The local
        // shared_ptr keeps the object alive through close().
        object = std::move(it->second);
        t.objects.erase(it);
        t.inheritable.erase(reinterpret_cast<std::uintptr_t>(handle));
    }
    object->close();
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    auto object = standin::lookUpHandle(handle);
    if (!object)
        return WAIT_FAILED;
    return object->wait(standin::realDuration(milliseconds));
}

BOOL GetHandleInformation(HANDLE handle, LPDWORD flags)
{
    auto& t = standin::table();
    std::lock_guard<std::mutex> lock(t.mutex);
    const auto value = reinterpret_cast<std::uintptr_t>(handle);
    // A null flags pointer is reported before an unknown handle.
    if (flags == nullptr || t.objects.count(value) == 0) {
        SetLastError(flags == nullptr ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *flags = t.inheritable.count(value) != 0 ? HANDLE_FLAG_INHERIT : 0;
    return TRUE;
}
